// The app scheme's path rules, media types and embedded files.
#include "app/platform/app_scheme.hpp"

#include <gtest/gtest.h>

namespace vorl::app::platform {
namespace {

// The expected names show that escapes are decoded before the rules apply: "/%2e%2e/x" becomes
// "/../x" and is refused like the plain form, while "/assets/a%20b.css" becomes a name with a
// space. An empty path and "/" both mean the index page.
TEST(AppSchemeTest, PathsNameEmbeddedFilesOrNothing) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index.js", "assets/index.js"},
      {"/assets/a%20b.css", "assets/a b.css"},
      {"/../secret", std::nullopt},
      {"/assets/../index.html", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/assets//x.js", std::nullopt},
      {"/assets/", std::nullopt},
      {"/a%5cb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_name_for_path(c.path), c.name) << c.path;
}

TEST(AppSchemeTest, MediaTypesByExtension) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/index.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/index.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("icon.svg"), "image/svg+xml");
  // The dot here belongs to the folder, so a search for the last dot in the whole name would take
  // "d/README" for an extension.
  EXPECT_EQ(mime_type_for("assets.d/README"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("font.WOFF2"), "application/octet-stream");
}

TEST(AppSchemeTest, TheBuiltFrontEndIsEmbedded) {
  auto index = embedded_file("index.html");
  // An assertion, since the next lines dereference the answer.
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<title>DazeRuvuv</title>"), std::string::npos);
  // The page asks by path, with a leading slash; the embedded name below has none.
  EXPECT_NE(index->find("/assets/index.js"), std::string::npos);
  EXPECT_TRUE(embedded_file("assets/index.js"));
  EXPECT_FALSE(embedded_file("missing.html"));
}

}  // namespace
}  // namespace vorl::app::platform
