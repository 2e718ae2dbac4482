// The tracker against a scripted terminal: what reaches the agent when the
// shell's output arrives in awkward pieces.
#include "app/terminal/command_tracker.hpp"

#include <gtest/gtest.h>

namespace vorl::app::terminal {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNonce = "n0";

class ScriptedTerminal : public TerminalSide {
 public:
  void type(std::string_view keys) override { typed += keys; }
  void interrupt() override {}
  bool program_in_foreground() override { return false; }
  std::optional<TerminalModes> modes() override { return TerminalModes{true, true}; }
  std::string typed;
};

StrippedText plain(std::string text) { return {std::move(text), {}}; }

StrippedText end_mark(int status) {
  return {"", {ShellMark{0, "D;" + std::to_string(status) + ";" + std::string(kNonce)}}};
}

struct LateOutput {
  const char* what;
  const char* command;
  std::vector<std::string> after_typing;  // what the shell prints before its end mark
  ExecResult expected;
};

// A command that the shell runs nothing for may be typed before the last
// prompt has arrived; that prompt is no output of the command's.
TEST(CommandTracker, ThePromptStillOnItsWayIsNoOutputOfALineThatRanNothing) {
  const LateOutput cases[] = {
      {"a blank line", "", {"root@vm:/tmp# ", "\r\n"}, {"", 0, false}},
      {"a comment", "# note", {"root@vm:/tmp# ", "# note\r\n"}, {"", 0, false}},
      {"a syntax error",
       "echo (",
       {"user@host:~$ ", "echo (\r\n", "bash: syntax error near unexpected token `('\r\n"},
       {"bash: syntax error near unexpected token `('", 2, false}},
      {"the prompt came first", "", {"$ \r\n"}, {"", 0, false}},
  };
  for (const LateOutput& c : cases) {
    auto start = SteadyClock::now();
    CommandTracker tracker(std::string(kNonce), true, TrackerOptions{}, start);
    ScriptedTerminal terminal;
    tracker.output(end_mark(0), start);
    tracker.tick(start + 1s, terminal);

    auto [slot, reply] = make_reply<ExecResult>();
    tracker.execute({c.command, base::CancelToken(), std::move(slot), start + 60s});
    tracker.tick(start + 1s, terminal);
    ASSERT_FALSE(terminal.typed.empty()) << c.what;
    for (const std::string& piece : c.after_typing) tracker.output(plain(piece), start + 1s);
    tracker.output(end_mark(c.expected.exit_code), start + 1s);

    auto answer = reply->recv_for(0s);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(*answer, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vorl::app::terminal
