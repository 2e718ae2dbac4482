// A Stop end to end under Xvfb, against a model that took the request and
// never answers: a message queued before the Stop comes back into the
// composer, and one sent right after it, while the stop is still under way,
// is the next turn: shown as sent, answered once, never put back. The page
// is read through its DOM.
#include "app/platform/main_window_page_fixture_for_tests.hpp"
#include "testing/model_replies.hpp"

namespace vorl::app::platform {
namespace {

using MainWindowStopTest = MainWindowPageTest;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Enter in the composer: the button next to it is Stop while a run goes.
constexpr const char* kEnter =
    "document.querySelector('#composer-input').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));";

TEST_F(MainWindowStopTest, AMessageSentDuringAStopIsAnsweredOnceAndNeverPutBack) {
  model_.enqueue(vorl::testing::Reply::silent());
  model_.enqueue(vorl::testing::Reply::stream({vorl::testing::text_reply("Here is the next answer.")}));
  send("Tell me a long story");
  ASSERT_TRUE(model_.wait_for_requests(1, 30s));
  page_.run("document.querySelector('#composer-input').value = 'queued before the stop'; " + std::string(kEnter) +
            " return 0;");
  ASSERT_TRUE(page_true("document.querySelector('.queue .chip-text')?.textContent === 'queued before the stop'"));
  // Stop, then at once the next message, as a user who changed their mind types it.
  page_.run("document.querySelector('#send-button').click();"
            " document.querySelector('#composer-input').value = 'sent after the stop'; " +
            std::string(kEnter) + " return 0;");

  EXPECT_TRUE(page_true("document.querySelector('#messages')?.textContent.includes('Here is the next answer.')"))
      << page_.run("return document.querySelector('#messages')?.textContent;");
  EXPECT_TRUE(page_true("!" + std::string(kStopShown)));
  EXPECT_TRUE(page_true("document.querySelector('#composer-input').value === 'queued before the stop'"))
      << page_.run("return document.querySelector('#composer-input').value;");
  EXPECT_EQ(page_.run("return [...document.querySelectorAll('#messages .message.user')].map((m) => m.textContent);"),
            R"(["Tell me a long story","sent after the stop"])");
  EXPECT_EQ(page_.run("return document.querySelectorAll('.queue .chip').length;"), "0");
  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(occurrences(requests[1].body, "sent after the stop"), 1U) << requests[1].body;
  EXPECT_EQ(occurrences(requests[1].body, "queued before the stop"), 0U) << requests[1].body;
  screenshot("stop-with-a-queue-1-put-back-and-answered");
}

}  // namespace
}  // namespace vorl::app::platform
