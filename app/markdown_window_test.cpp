// Answers whose Markdown is built to make a parser take time that grows
// faster than the text, end to end: the built program in its own display,
// its model a loopback fake. The window shows them and keeps answering: the
// next message typed reaches the model while a plain answer would let it.
// Screenshots go to $VORL_SCREENSHOT_DIR (else the fake home).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

using namespace std::chrono_literals;
using testing::Protocol;

// `text` in pieces of `size` bytes, as a model streams it.
std::vector<std::string> pieces(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

class MarkdownWindowTest : public ProgramWindowTest {
 protected:
  testing::TempDir home_;
  testing::FakeHttpServer model_;
};

// A run of asterisks after a word cost the page time growing with the
// square of its length, and the window took no key meanwhile (a line of
// asterisks alone is a thematic break, which never cost much); quote
// markers nested 20,000 deep hid the rest of the answer.
TEST_F(MarkdownWindowTest, PathologicalAnswersLeaveTheWindowAnswering) {
  struct Answer {
    std::string name;
    std::string text;
  };
  const std::vector<Answer> answers = {
      {"asterisks", "Here they are: " + std::string(40'001, '*')},
      {"underscores", "Here they are: " + std::string(80'000, '_')},
      {"quotes", std::string(20'000, '>') + " and the text after the quote markers."},
  };
  for (const auto& answer : answers) {
    model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = pieces(answer.text, 400)}));
    model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"Still here."}}));
  }
  testing::write_fake_models(home_.path(), model_.url("/v1"));
  auto window = start(home_.path());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->wait_for_log(kInitialized)) << window->log();

  std::size_t asked = 0;
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.name);
    ASSERT_TRUE(window->click(kComposerX, kComposerY));
    ASSERT_TRUE(window->type("Print the " + answer.name));
    ASSERT_TRUE(window->keys({"Return"}));
    ASSERT_TRUE(model_.wait_for_requests(++asked, 30s)) << window->log();
    ASSERT_TRUE(window->wait_for_log(kReplyEnded, 60s, asked)) << window->log();
    shoot(*window, home_.path(), "markdown-" + answer.name);
    // Typed at once: a page busy rendering takes the keys only when it is
    // done. A plain answer of the same length lets them through in a few
    // seconds; the deadline is a busy machine's.
    ASSERT_TRUE(window->click(kComposerX, kComposerY));
    ASSERT_TRUE(window->type("Are you there?"));
    ASSERT_TRUE(window->keys({"Return"}));
    ASSERT_TRUE(model_.wait_for_requests(++asked, 30s)) << "the window took no message\n" << window->log();
    ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s, asked)) << window->log();
  }
  EXPECT_TRUE(window->running());
}

}  // namespace
}  // namespace vorl::app
