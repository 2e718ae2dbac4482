// The page commands against a fake window, which runs no page: the
// argument readers, the failures before the page is reached, the scripts
// as the view receives them, and the two result commands' filing by id.
#include "app/browser/page_commands.hpp"

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/fake_browser_host_for_tests.hpp"
#include "app/browser/page_results.hpp"
#include "app/browser/view_creation.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::browser {
namespace {

using nlohmann::json;
using commands::CommandFn;

// The tests call the commands as plain functions and compare one line of text: this helper turns a
// reply into its JSON text and a failure into "error: " plus its message. The fixture supplies a
// fresh app state and a host with a fake browser. The first test creates no view, the second
// creates one whose scripts get no answer, and the third opens requests itself and lets the result
// commands fill them.
std::string answer(const CommandFn& command, const char* name, const json& args, const AppHandle& app = {}) {
  auto reply = command({name, args, app});
  return reply ? commands::value_text(*reply) : "error: " + reply.error();
}

// Members are built in the order of declaration, so host_ must stay above app_, whose initialiser
// takes it.
class PageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument, 1, replaces a value the environment may already have, so the test does
    // not depend on the machine's own setting.
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    host_->set_browser_host(fake_);
  }
  // This runs before the members are destroyed, so the variable is gone before home_, whose path
  // it holds.
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  testing::FakeHome home_;
  testing::FreshAppState fresh_;
  std::shared_ptr<testing::RecordingAppHost> host_ = std::make_shared<testing::RecordingAppHost>();
  std::shared_ptr<testing::FakeBrowserHost> fake_ = std::make_shared<testing::FakeBrowserHost>();
  AppHandle app_{host_};
};

TEST_F(PageCommandsTest, ArgumentsAndTheMissingViewAreCheckedBeforeThePage) {
  struct Case {
    CommandFn command;
    const char* name;
    json args;
    const char* answer;
  };
  // No row has a view. "news" is no full address, yet the answer is the missing view, because
  // browser_open looks for the view first. The fill row lacks `refElem`, which is read before
  // `text`. A time-out of 0 is accepted by the reader, while the string "5" is refused and not
  // converted.
  const Case cases[] = {
      {&browser_open_command, "browser_open", {{"url", "news"}}, "error: Browser not initialized"},
      {&browser_open_command, "browser_open", json::object(),
       "error: invalid args `url` for command `browser_open`: command browser_open missing required key url"},
      {&browser_fill_command, "browser_fill", {{"text", "x"}},
       "error: invalid args `refElem` for command `browser_fill`: command browser_fill missing required key refElem"},
      {&browser_get_url_command, "browser_get_url", json::object(), "error: Browser not initialized"},
      {&browser_snapshot_command, "browser_snapshot", json::object(), "error: Browser not initialized"},
      {&browser_wait_for_text_command, "browser_wait_for_text", {{"text", "x"}, {"timeoutMs", 0u}},
       "error: Browser not initialized"},
      {&browser_wait_for_element_command, "browser_wait_for_element", {{"selector", "a"}, {"timeoutMs", "5"}},
       "error: invalid args `timeoutMs` for command `browser_wait_for_element`: invalid type: string \"5\", "
       "expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.command, c.name, c.args), c.answer) << c.name << " " << c.args;
}

TEST_F(PageCommandsTest, ValuesReachThePageAsStringLiteralsAndAnUnansweredActionIsNotAFailure) {
  ASSERT_TRUE(create_browser_webview(app_));
  // The capture starts after the view is made, so that lines logged by its creation stay out of
  // the exact comparison below.
  testing::LogCapture log({kBrowserLogTarget});
  // Pasted between single quotes, this ref would end the string and add a call of its own. The
  // fake never answers, so the click uses up its 100 looks of 10 ms, about 1 s, and still answers
  // null.
  EXPECT_EQ(answer(&browser_click_command, "browser_click", {{"refElem", "e3'); alert(1); ('"}}), "null");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning the page had not confirmed the click yet"});
  EXPECT_EQ(answer(&browser_open_command, "browser_open", {{"url", "javascript:alert(1)"}}),
            "error: Invalid URL: only http, https and about:blank can be opened");
  // The refused address returned before the flag was cleared, so the panel still counts as showing
  // the welcome page.
  EXPECT_TRUE(*app_state().on_welcome_page->lock());
  EXPECT_EQ(answer(&browser_open_command, "browser_open", {{"url", "HTTP://Example.com"}}), "null");
  EXPECT_FALSE(*app_state().on_welcome_page->lock());
  const auto view = fake_->view();
  // One script is the click's alone: browser_open goes through the view's load and hands over no
  // script. The assertion is fatal because the next check indexes the list.
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_NE(view.scripts[0].find(R"(window.VORL_BROWSER.click("e3'); alert(1); ('"))"), std::string::npos)
      << view.scripts[0];
  // The address is loaded in its parsed form, with scheme and host in lower case and a slash for
  // the path.
  EXPECT_EQ(view.loads.back(), "http://example.com/");
}

TEST_F(PageCommandsTest, TheResultCommandsFileUnderTheIdTheyName) {
  PendingAnswer text(AnswerKind::Text);
  PendingAnswer snapshot(AnswerKind::Snapshot);
  EXPECT_EQ(answer(&browser_text_result_command, "browser_text_result", {{"id", text.id()}, {"text", "t"}}), "null");
  // The answer was filed before the wait began. The wait checks for it before it sleeps, so one
  // look of 1 ms is enough.
  EXPECT_EQ(std::get<std::string>(text.wait(1, std::chrono::milliseconds(1), {}).value()), "t");
  EXPECT_EQ(answer(&save_snapshot_result_command, "save_snapshot_result",
                   {{"id", snapshot.id()}, {"result", json::array({{{"ref", "e1"}, {"tag", "a"}}})}}),
            "null");
  EXPECT_EQ(std::get<std::vector<ElementInfo>>(snapshot.wait(1, std::chrono::milliseconds(1), {}).value()).size(), 1u);
  // The list is read before the id is looked up, so this error does not depend on whether a
  // request "1" is open.
  EXPECT_EQ(answer(&save_snapshot_result_command, "save_snapshot_result",
                   {{"id", "1"}, {"result", json::array({{{"ref", "e1"}}})}}),
            "error: invalid args `result` for command `save_snapshot_result`: missing field `tag`");
  EXPECT_EQ(answer(&browser_text_result_command, "browser_text_result", {{"text", "t"}}),
            "error: invalid args `id` for command `browser_text_result`: command browser_text_result missing "
            "required key id");
}

}  // namespace
}  // namespace vorl::app::browser
