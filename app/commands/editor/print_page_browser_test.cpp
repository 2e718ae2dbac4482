// The print page as a browser shows it: the fragment and the page's styles
// appear, and no script inside the fragment runs. Skips where node, chromium
// or playwright-core is missing, fails instead where CI is set.
#include <gtest/gtest.h>

#include "app/commands/editor/editor_files.hpp"
#include "core/session/export/export_browser_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
namespace browser = core::session::export_browser;

TEST(PrintPageInBrowserTest, ShowsTheFragmentAndRunsNoScriptOfIt) {
  const auto check = browser::PageCheck::find("app/commands/editor/print_page_browser_check.cjs");
  if (!check) {
    if (std::getenv("CI") != nullptr) FAIL() << check.error();
    GTEST_SKIP() << check.error();
  }
  vorl::testing::TempDir dir;
  const fs::path page = dir.write(
      "m.html", print_page("<h1>Report</h1>\n<p>Body text</p>\n"
                           "<script>window.__scriptRan = true;</script>\n"
                           "<img src=\"missing.png\" onerror=\"window.__handlerRan = true\">"));
  const auto run = check->run(page, dir.path());
  ASSERT_TRUE(run) << run.error();
  const nlohmann::json& shown = *run;
  EXPECT_EQ(shown["heading"], "Report");
  EXPECT_EQ(shown["paragraph"], "Body text");
  EXPECT_EQ(shown["bodyPadding"], "40px");
  EXPECT_EQ(shown["scriptRan"], false);
  EXPECT_EQ(shown["handlerRan"], false);
  EXPECT_EQ(shown["errors"], nlohmann::json::array());
}

}  // namespace
}  // namespace vorl::app::commands
