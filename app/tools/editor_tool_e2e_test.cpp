// The editor tool end to end under Xvfb: the window's page initializes the
// agent, the model (a loopback fake) calls "editor" open on a file, the page
// receives the file's text, and the model's next request carries the answer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "agent/agent.hpp"
#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "app/browser/page_browser_calls_for_tests.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/tools/model_script_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::tools {
namespace {

namespace fs = std::filesystem;
using llm::JsonValue;
using vorl::testing::wait_until;

// Sends one prompt through a real page, the agent and a fake model server, then checks both ends
// of the tool's work: the event the page collected and the tool message in the model's second
// request. The fixture prepares the display, the key variable and the page. The test then depends
// on order: configuration and replies come first, the page's listener next, then initialize, and
// the prompt last.
constexpr const char* kKeyVariable = "VORL_EDITOR_E2E_KEY";

class EditorToolEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp at once, yet TearDown still runs, so page_.close() is also called for a
    // page that was never opened.
    if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    ::setenv(kKeyVariable, "sk-test", 1);
    // The page would start and place a browser view of its own, which this
    // test has no use for.
    auto commands = commands::program_commands();
    // The list must be changed before it is moved into the page below.
    commands::leave_the_browser_view_to_the_test(commands);
    const auto opened = page_.open(std::move(commands), home_.path());
    ASSERT_TRUE(opened) << opened.error();
  }

  void TearDown() override {
    ::unsetenv(kKeyVariable);
    page_.close();
  }

  // The script's result comes back as JSON text, which is why strings are compared with their
  // quotes, as in "\"ready\"".
  std::string run(const std::string& body) { return page_.run(body); }

  // Members are destroyed in reverse order, so the page goes before the server, the state and the
  // home folder it was opened on.
  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::FakeHttpServer server_;
  PageWindow page_;
};

TEST_F(EditorToolEndToEnd, ThePageReceivesTheOpenedFileAndTheModelTheAnswer) {
  vorl::testing::configure_model(server_.url("/v1"), kKeyVariable);
  const fs::path file = fs::canonical(home_.path()) / "fixture.py";
  vorl::testing::write_config_text(file, "print('hello')\n");
  // The replies are queued in the order the model gives them: first the tool call, then the text
  // that ends the run.
  server_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::tool_call_reply("editor", "c1", {{"action", "open"}, {"path", file.string()}})}));
  server_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Opened it.")}));

  ASSERT_TRUE(wait_until([&] { return run("return typeof window.__vorl?.listen;") == "\"function\""; }));
  // The listener has to be in place before the prompt starts, or the event could pass unseen.
  run("window.editorEvents = []; window.__vorl.listen('editor_state_changed', "
      "(e) => window.editorEvents.push(e.payload)); return 0;");
  ASSERT_EQ(run("await window.__vorl.invoke('initialize'); return 'ready';"), "\"ready\"");
  // This copy is taken after initialize and keeps the agent alive while the other thread uses it.
  const std::shared_ptr<agent::Agent> agent = *app_state().agent->lock();
  ASSERT_NE(agent, nullptr);

  std::atomic<bool> done = false;
  // A plain string is enough: the thread writes it before setting `done`, and it is read here only
  // after the join.
  std::string failure;
  std::thread prompt([&] {
    llm::Message message;
    message.content.emplace_back(llm::ContentBlock::Text{"Open the fixture.", std::nullopt});
    auto result = agent->prompt_with_cancel(message);
    if (!result) failure = agent::fmt_agent_error(result.error());
    done = true;
  });
  const bool finished = wait_until([&] { return done.load(); }, std::chrono::seconds(60));
  // On a timeout the run is aborted so that the join can return. The join must come before the
  // assertions, because leaving the test with a joinable thread would end the process.
  if (!finished) agent->abort();
  prompt.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(failure, "");

  // The page handles the event in its own time, possibly after the prompt has returned.
  ASSERT_TRUE(wait_until([&] { return run("return window.editorEvents.length;") != "0"; }, std::chrono::seconds(10)));
  // Comparing the whole array also catches a second, unwanted event.
  EXPECT_EQ(JsonValue::parse(run("return window.editorEvents;")),
            JsonValue::array({{{"action", "open"},
                               {"file",
                                {{"path", file.string()},
                                 {"name", "fixture.py"},
                                 {"content", "print('hello')\n"},
                                 {"language", "python"},
                                 {"isDirty", false}}}}}));
  const auto requests = server_.requests();
  // One request carries the prompt and the other follows the tool call; its last message must be
  // the tool's answer.
  ASSERT_EQ(requests.size(), 2U);
  const JsonValue messages = JsonValue::parse(requests[1].body).at("messages");
  EXPECT_EQ(messages.back().at("role"), "tool");
  EXPECT_EQ(messages.back().at("content"), "Opened file: " + file.string());
}

}  // namespace
}  // namespace vorl::app::tools
