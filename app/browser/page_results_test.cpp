// Answers by request id: each lands in its own request only, late and
// unknown ones are dropped, and a wait ends on arrival.
#include "app/browser/page_results.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/browser/browser_log.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::browser {
namespace {

using namespace std::chrono_literals;

// Follows a page answer from JSON text to the request that waits for it: reading alone, filing by
// id and kind, the end of a wait, and the warnings for dropped messages. Tests that file an answer
// take the id from the open PendingAnswer, since the process hands the numbers out. Fixed ids
// stand only where the message is not filed or where no request should hold them.
TEST(PageResultsTest, ReadsTheTwoMessagesStrictly) {
  struct Case {
    const char* json;
    const char* error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"cmd":"browser_text_result","id":"4","args":{"text":"a\nb"}})", ""},
      {R"({"id":"4","args":{"text":""},"cmd":"browser_text_result"})", ""},
      {R"({"cmd":"save_snapshot_result","id":"5","args":{"result":[{"ref":"e1","tag":"a"}]}})", ""},
      {R"({"cmd":"browser_text_result","id":"4","args":{}})", "missing field `text`"},
      {R"({"cmd":"browser_text_result","id":4,"args":{"text":"x"}})", "expected a string"},
      {R"({"cmd":"browser_text_result","args":{"text":"x"}})", "missing field `id`"},
      {R"({"cmd":"test_count","id":"4","args":{}})", "unknown result command `test_count`"},
      {R"({"cmd":"save_snapshot_result","id":"5","args":{"result":[{"ref":"e1"}]}})", "missing field `tag`"},
      {R"({"cmd":"save_snapshot_result","id":"5","args":{"result":[{"ref":"e1","tag":"a","url":"x","url":"y"}]}})",
       "duplicate field `url`"},
      {R"({"text":"x"})", "missing field `cmd`"},
      {R"({"cmd":"browser_text_result","id":"4","args":{"text":"x"}} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto message = read_page_message(c.json);
    if (*c.error == '\0') {
      // The streamed error() is evaluated only when the expectation fails, which is also the only
      // time there is an error to read.
      EXPECT_TRUE(message) << c.json << ": " << message.error();
    } else {
      // An assertion that stops the test, because the next check calls error(), which is valid
      // only on a result without a value.
      ASSERT_FALSE(message) << c.json;
      EXPECT_NE(message.error().find(c.error), std::string::npos) << c.json << ": " << message.error();
    }
  }
  auto text = read_page_message(R"({"cmd":"browser_text_result","id":"4","args":{"text":"a\nb"}})");
  EXPECT_EQ(text->id, "4");
  // The raw literal carries a backslash and an n; a real line feed here shows that the JSON escape
  // was decoded.
  EXPECT_EQ(std::get<std::string>(text->answer), "a\nb");
}

TEST(PageResultsTest, AnAnswerLandsInItsOwnRequestOnly) {
  PendingAnswer first(AnswerKind::Text);
  PendingAnswer second(AnswerKind::Text);
  PendingAnswer snapshot(AnswerKind::Snapshot);
  EXPECT_NE(first.id(), second.id());
  EXPECT_TRUE(file_page_answer(second.id(), std::string("two")));
  EXPECT_FALSE(file_page_answer(second.id(), std::string("again")));      // answered already
  EXPECT_FALSE(file_page_answer("999999999", std::string("unknown")));    // nobody waits
  // The snapshot request is open and unanswered, so only its kind can be the reason for the
  // refusal.
  EXPECT_FALSE(file_page_answer(snapshot.id(), std::string("wrong kind")));
  EXPECT_FALSE(first.wait(3, 10ms, {}));
  // An answer filed before the wait begins is kept for it; "two" also shows that the refused
  // "again" did not replace it.
  EXPECT_EQ(std::get<std::string>(second.wait(3, 10ms, {}).value()), "two");

  std::string late_id;
  {
    PendingAnswer gone(AnswerKind::Text);
    // Copied out, since the string belongs to the request that closes at the end of this block.
    late_id = gone.id();
  }
  EXPECT_FALSE(file_page_answer(late_id, std::string("late")));
}

TEST(PageResultsTest, AWaitEndsOnArrivalOrCancellation) {
  PendingAnswer pending(AnswerKind::Text);
  std::thread answer([id = pending.id()] {
    std::this_thread::sleep_for(30ms);
    receive_page_message(R"({"cmd":"browser_text_result","id":")" + id + R"(","args":{"text":"here"}})");
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = pending.wait(100, 50ms, {});
  answer.join();
  // The looks allow 100 * 50 ms = 5 s, so finishing within 1 s shows that the arrival ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(std::get<std::string>(got.value()), "here");

  PendingAnswer cancelled(AnswerKind::Text);
  base::CancelToken token;
  token.cancel();
  EXPECT_EQ(cancelled.wait(100, 10ms, token).error(), WaitEnd::Cancelled);
  // The same request can be waited on again after a cancelled wait; with a fresh token the two
  // looks simply run out.
  EXPECT_EQ(cancelled.wait(2, 10ms, {}).error(), WaitEnd::TimedOut);
}

TEST(PageResultsTest, MessagesThatDoNotReadOrFindNoRequestAreDroppedWithAWarning) {
  vorl::testing::LogCapture log({kBrowserLogTarget});
  // The entry has no `ref`, so this message fails while being read, before its id could matter.
  receive_page_message(R"({"cmd":"save_snapshot_result","id":"1","args":{"result":[{"tag":"a"}]}})");
  receive_page_message(R"({"cmd":"browser_text_result","id":"123456789","args":{"text":"x"}})");
  EXPECT_TRUE(log.contains("warning Dropped a page result that does not read: missing field `ref`"));
  EXPECT_TRUE(log.contains("warning Dropped a page result for request 123456789, which waits for none"));
}

}  // namespace
}  // namespace vorl::app::browser
