// The welcome address decodes to the template with its placeholders filled
// and nothing else changed, line ends included.
#include "app/browser/welcome_page.hpp"

#include <glib.h>

#include <gtest/gtest.h>

namespace vorl::app::browser {
namespace {

std::string decoded_page(const std::string& url) {
  EXPECT_TRUE(url.starts_with(kWelcomeUrlPrefix));
  gsize size = 0;
  guchar* bytes = g_base64_decode(url.substr(kWelcomeUrlPrefix.size()).c_str(), &size);
  std::string page(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return page;
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(WelcomePageTest, TheTemplateEndsItsLinesWithCrLfAndHoldsThePlaceholders) {
  const std::string& page = welcome_template();
  EXPECT_EQ(count(page, "__LANG__"), 1u);
  EXPECT_EQ(count(page, "__THEME__"), 2u);
  EXPECT_EQ(count(page, "\n"), count(page, "\r\n"));
  EXPECT_FALSE(page.ends_with("\n"));
  EXPECT_TRUE(page.ends_with("</html>"));
  EXPECT_NE(page.find("<html lang=\"en\" data-theme=\"__THEME__\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Vorl Agent</title>"), std::string::npos);
}

TEST(WelcomePageTest, TheAddressIsTheFilledTemplateInBase64) {
  struct Case {
    const char* language;
    const char* theme;
  };
  for (const Case& c : std::vector<Case>{{"en", "light"}, {"zh", "dark"}, {"", "__LANG__"}}) {
    std::string want = welcome_template();
    want.replace(want.find("__LANG__"), 8, c.language);
    for (auto at = want.find("__THEME__"); at != std::string::npos; at = want.find("__THEME__", at)) {
      want.replace(at, 9, c.theme);
      at += std::string_view(c.theme).size();
    }
    EXPECT_EQ(decoded_page(build_welcome_page_url(c.language, c.theme)), want) << c.language << c.theme;
  }
  EXPECT_NE(decoded_page(build_welcome_page_url("zh", "dark")).find("data-theme=\"dark\""), std::string::npos);
}

}  // namespace
}  // namespace vorl::app::browser
