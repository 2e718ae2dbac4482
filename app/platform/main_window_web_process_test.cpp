// The window's web process killed, end to end under Xvfb: the real page in
// the real window, on the real commands and shell, the model a loopback
// fake. Killed during a run held in a tool, the page must come back by
// itself, show the run as going, and once the run ends show its answer and
// Send in place of Stop. Killed before a turn that begins while the page
// loads again, the page draws the whole conversation, the turn's answer and
// the draft it had. The page is read through its DOM.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "app/platform/main_window_page_fixture_for_tests.hpp"
#include "testing/log_capture.hpp"
#include "testing/model_replies.hpp"

namespace vorl::app::platform {
namespace {

using MainWindowWebProcessTest = MainWindowPageTest;

TEST_F(MainWindowWebProcessTest, AKilledPageComesBackShowingTheRunGoingAndThenItsAnswer) {
  ASSERT_EQ(pages_process_.size(), 1U) << "the page's web process is not told apart";
  vorl::testing::LogCapture log({"vorl_agent_lib::platform"});
  const fs::path release = home_.path() / "release";
  const std::string wait = "while [ ! -e '" + release.string() + "' ]; do sleep 0.1; done; echo released";
  model_.enqueue(vorl::testing::Reply::stream(
      {vorl::testing::tool_call_reply("bash", "call_wait", {{"command", wait}, {"timeout", 120}})}));
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("The wait is over.")}));

  send("Wait for the file");
  ASSERT_TRUE(page_true("document.querySelector('[data-tool-call-id=\"call_wait\"]')?.dataset.state === 'running'"))
      << "the tool did not start";
  ASSERT_TRUE(page_true(kStopShown));
  ASSERT_EQ(::kill(*pages_process_.begin(), SIGKILL), 0);

  // Back by itself, the session drawn and the run shown as going.
  const bool back = page_true("[...document.querySelectorAll('#messages .message.user')]"
                              ".some((m) => m.textContent.includes('Wait for the file'))",
                              60s);
  if (!back) std::ofstream(release).put('\n');  // the run ends, the test with it
  ASSERT_TRUE(back) << "the page did not come back with its session";
  EXPECT_TRUE(page_true(kStopShown)) << "the run still going is not shown";
  EXPECT_TRUE(log.contains("warning The window's web process crashed; loading the page again"));
  screenshot("web-process-1-back-during-the-run");

  std::ofstream(release).put('\n');
  EXPECT_TRUE(page_true("document.querySelector('#messages')?.textContent.includes('The wait is over.')"))
      << "the answer did not show";
  EXPECT_TRUE(page_true("!" + std::string(kStopShown))) << "Stop stayed after the run ended";
  EXPECT_TRUE(page_true("document.querySelector('[data-tool-call-id=\"call_wait\"]')?.dataset.state === 'done'"));
  screenshot("web-process-2-answered");
}

TEST_F(MainWindowWebProcessTest, ATurnBegunWhileThePageLoadsAgainIsDrawnWithTheWholeConversationAndTheDraft) {
  ASSERT_EQ(pages_process_.size(), 1U) << "the page's web process is not told apart";
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("The first answer.")}));
  send("The first question");
  ASSERT_TRUE(page_true("document.querySelector('#messages')?.textContent.includes('The first answer.')"));
  ASSERT_TRUE(page_true("!" + std::string(kStopShown)));
  page_.run("const input = document.querySelector('#composer-input'); input.value = 'a draft to keep';"
            " input.dispatchEvent(new Event('input')); return 0;");
  ASSERT_TRUE(page_true("sessionStorage.getItem('vorl_draft') === JSON.stringify('a draft to keep')"));

  // The turn's answer shows its first piece, the rest waits for the test.
  const auto rest = std::make_shared<vorl::testing::Gate>();
  auto answer = vorl::testing::stalled_reply(vorl::testing::Protocol::ChatCompletions,
                                             {.text = {"The new answer ", "drawn whole."}}, 0ms);
  answer.body.at(1).held_by = rest;
  model_.enqueue(std::move(answer));
  vorl::testing::LogCapture agent({"vorl_ai_agent"});
  on_identity_ = [&](const commands::CommandInput& in) {
    begin_turn(in, "A new turn");
    EXPECT_TRUE(vorl::testing::wait_off_the_loop([&] { return agent.contains("Sent MessageUpdate with TextDelta"); }, 30s));
  };
  ASSERT_EQ(::kill(*pages_process_.begin(), SIGKILL), 0);

  const bool back = page_true("[...document.querySelectorAll('#messages .message.user')].map((m) => m.textContent)"
                              ".join('|') === 'The first question|A new turn'",
                              60s);
  rest->open();
  ASSERT_TRUE(back) << "the page did not come back with the whole conversation: "
                    << page_.run("return document.querySelector('#messages')?.textContent;");
  EXPECT_EQ(page_.run("return document.querySelector('#composer-input').value;"), "\"a draft to keep\"");
  screenshot("web-process-3-back-during-a-new-turn");
  EXPECT_TRUE(page_true("[...document.querySelectorAll('#messages .message.assistant')].map((m) => m.textContent.trim())"
                        ".join('|') === 'The first answer.|The new answer drawn whole.'"))
      << page_.run("return document.querySelector('#messages')?.textContent;");
  EXPECT_TRUE(page_true("!" + std::string(kStopShown))) << "Stop stayed after the turn ended";
  screenshot("web-process-4-new-turn-answered");
}

}  // namespace
}  // namespace vorl::app::platform
