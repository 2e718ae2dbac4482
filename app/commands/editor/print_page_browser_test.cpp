// The print page as a browser shows it: the fragment and the page's styles
// appear, and no script inside the fragment runs. Skips where node, chromium
// or playwright-core is missing, fails instead where CI is set.
#include <gtest/gtest.h>

#include "app/commands/editor/editor_files.hpp"
#include "core/session/export/export_browser_test_support.hpp"
#include "core/tools/shell_run.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
namespace browser = core::session::export_browser;

TEST(PrintPageInBrowserTest, ShowsTheFragmentAndRunsNoScriptOfIt) {
  const auto root = browser::find_upwards("app/commands/editor/print_page_browser_check.cjs");
  const auto node = browser::on_path("node");
  const auto chromium = browser::on_path("chromium");
  if (!root || !node || !chromium ||
      !fs::exists(*root / "frontend/node_modules/playwright-core/package.json")) {
    if (std::getenv("CI") != nullptr) FAIL() << "node, chromium or playwright-core missing";
    GTEST_SKIP() << "node, chromium or playwright-core missing";
  }
  vorl::testing::TempDir dir;
  const fs::path page = dir.write(
      "m.html", print_page("<h1>Report</h1>\n<p>Body text</p>\n"
                           "<script>window.__scriptRan = true;</script>\n"
                           "<img src=\"missing.png\" onerror=\"window.__handlerRan = true\">"));
  core::tools::ShellRequest request;
  request.script = "exec " + browser::shell_quote(node->string()) + " " +
                   browser::shell_quote((*root / "app/commands/editor/print_page_browser_check.cjs").string()) + " " +
                   browser::shell_quote(page.string()) + " " + browser::shell_quote((*root / "frontend").string()) +
                   " " + browser::shell_quote(chromium->string());
  request.cwd = dir.path();
  request.timeout = std::chrono::seconds(120);
  request.keep_bytes = 1 << 20;
  auto run = core::tools::run_shell(request, base::CancelToken());
  ASSERT_TRUE(run) << run.error();
  ASSERT_EQ(run->exit_code, 0) << run->err.bytes;
  const auto shown = nlohmann::json::parse(run->out.bytes);
  EXPECT_EQ(shown["heading"], "Report");
  EXPECT_EQ(shown["paragraph"], "Body text");
  EXPECT_EQ(shown["bodyPadding"], "40px");
  EXPECT_EQ(shown["scriptRan"], false);
  EXPECT_EQ(shown["handlerRan"], false);
  EXPECT_EQ(shown["errors"], nlohmann::json::array());
}

}  // namespace
}  // namespace vorl::app::commands
