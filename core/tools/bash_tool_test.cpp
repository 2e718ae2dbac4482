// The command tool: output shaping, the time-out and cancellation (which end
// the whole process group), blocked commands and its argument rules.
#include "core/tools/bash_tool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/tools/blocked_commands.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::text_of;
using Clock = std::chrono::steady_clock;

// The folder is made canonical so that the output of "pwd" matches even when the temporary path
// goes through a symbolic link. `dir_` must stay declared before `tool_`, whose initializer reads
// it.
class BashToolTest : public ::testing::Test {
 protected:
  // Uses the fixture's tool unless another is passed. Failures come back as text too, with "error:
  // " in front, so a test can compare either outcome as one string.
  std::string run(json args, const BashTool* tool = nullptr, base::CancelToken token = {}) const {
    return text_of((tool ? *tool : tool_).execute(std::move(args), std::move(token)));
  }
  vorl::testing::TempDir dir_;
  BashTool tool_{fs::canonical(dir_.path()), std::nullopt, 300, false};
};

// Whether a process is gone (or only a zombie waiting for a parent that
// is not us), polling for up to two seconds.
bool process_ended(const std::string& pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // No readable stat entry means that the process no longer exists.
    if (!std::getline(stat, line)) return true;
    // The process name stands in parentheses and may itself hold spaces or ")", so the search runs
    // from the right. In "123 (sleep) Z 1" the state letter is two characters after the last ")".
    const auto close = line.rfind(')');
    if (close != std::string::npos && line.substr(close + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(BashToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "bash");
  // Pins the length of the description in bytes, so an accidental edit of that text shows up here.
  EXPECT_EQ(tool_.description().size(), 224u);
  // Both sides are compared as JSON values, so key order and white space in the literal don't
  // matter.
  EXPECT_EQ(tool_.parameters(), json::parse(R"js({"type":"object","properties":{
    "command":{"type":"string","description":"The shell command to execute (PowerShell on Windows, bash on Linux/macOS)"},
    "timeout":{"type":"integer","description":"Timeout in seconds (max 600)","minimum":1,"maximum":600}},
    "required":["command"]})js"));
}

TEST_F(BashToolTest, ShapesTheOutput) {
  // Only one final line feed is dropped: "a\r\nb\r\n" keeps both carriage returns, and of two
  // closing line feeds one remains. Standard error follows standard output even when it was
  // written first. A shell ended by SIGTERM reports 128 + 15 = 143, and the invalid byte 0xFF
  // turns into U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"printf 'a\\r\\nb\\r\\n'", "Exit code: 0\n\na\r\nb\r"},
      {"printf abc", "Exit code: 0\n\nabc"},
      {"printf 'a\\n\\nb\\n\\n'", "Exit code: 0\n\na\n\nb\n"},
      {"echo err >&2", "Exit code: 0\n\n\nerr"},
      {"echo e >&2; sleep 0.1; echo o", "Exit code: 0\n\no\ne"},
      {"exit 3", "Exit code: 3\n\n"},
      {"kill -TERM $$", "Exit code: 143\n\n"},
      {"printf '\\377x'", "Exit code: 0\n\n\xEF\xBF\xBDx"},
      {"cat", "Exit code: 0\n\n"},  // stdin is /dev/null
      {"echo $LESSCHARSET", "Exit code: 0\n\nutf-8"},
      {"pwd", "Exit code: 0\n\n" + fs::canonical(dir_.path()).string()},
      {"!!  echo hi  ", "Exit code: 0\n\nhi"},
      {"!!\u3000echo wide\u3000", "Exit code: 0\n\nwide"},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(run({{"command", command}}), expected) << command;
  }
  const BashTool with_preamble(dir_.path(), "X=from-preamble", 300, false);
  EXPECT_EQ(run({{"command", "echo $X"}}, &with_preamble), "Exit code: 0\n\nfrom-preamble");
}

TEST(BashToolLimitOutput, CutsCharactersWithTheMarker) {
  // Two bytes in UTF-8, which sets the byte count apart from the character count in the cases
  // below.
  const std::string e = "\u00e9";
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 5000 of these characters are exactly 10000 bytes and pass unchanged; 5001 are 10002 bytes and
  // get the marker with nothing removed; of 10001 the last one is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(10000, 'x'), std::string(10000, 'x')},
      {std::string(10001, 'x'), std::string(10000, 'x') + "...\n[truncated]"},
      {times(e, 5000), times(e, 5000)},
      {times(e, 5001), times(e, 5001) + "...\n[truncated]"},  // over in bytes, not in characters
      {times(e, 10001), times(e, 10000) + "...\n[truncated]"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(limit_output(input, 10000), expected);
}

TEST_F(BashToolTest, LargeOutputIsCappedAndDrained) {
  // One character over the limit but well under the bytes kept per stream, so this cut comes from
  // limit_output alone.
  const std::string text = run({{"command", "head -c 10001 /dev/zero | tr '\\0' x"}});
  EXPECT_EQ(text, "Exit code: 0\n\n" + std::string(10000, 'x') + "...\n[truncated]");
  // Far more than is kept: the pipe is still drained, so the command finishes.
  const std::string big =
      run({{"command", "head -c 5000000 /dev/zero | tr '\\0' y; echo done >&2"}});
  // "done" doesn't appear because standard output comes first and already fills the 10000
  // characters.
  EXPECT_EQ(big, "Exit code: 0\n\n" + std::string(10000, 'y') + "...\n[truncated]");
}

// The background sleep is a child of the shell, so ending only the shell would leave it running.
// Its process id goes into a file, which lets the test look for it afterwards; "wait" keeps the
// shell alive until the time-out.
TEST_F(BashToolTest, TimeOutEndsTheWholeGroup) {
  const fs::path pid_file = dir_.path() / "pid";
  const auto start = Clock::now();
  EXPECT_EQ(
      run({{"command", "sleep 100 & echo $! > " + pid_file.string() + "; wait"}, {"timeout", 1}}),
      "error: Command timed out after 1 seconds");
  // A wide margin for a loaded machine, yet far below the 100 seconds that the call would take if
  // it waited for the sleep to finish.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(25));
  const std::string pid = vorl::testing::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  // "echo" ends the id with a line feed, which has to go before the id becomes part of a /proc
  // path.
  EXPECT_TRUE(process_ended(pid.substr(0, pid.find('\n'))));
}

TEST(BashToolTimeout, TakesNonNegativeIntegersUpToTheMaximum) {
  const std::pair<json, std::uint64_t> cases[] = {
      {json::object(), 300},      {{{"timeout", 5}}, 5},      {{{"timeout", 0}}, 0},
      {{{"timeout", 1000}}, 600}, {{{"timeout", -5}}, 300},   {{{"timeout", 2.5}}, 300},
      {{{"timeout", 30.0}}, 300}, {{{"timeout", "30"}}, 300}, {{{"timeout", nullptr}}, 300},
  };
  // 30.0 falls back to the default although its value is whole, because the number was written
  // with a fraction. Zero is kept, 1000 is capped, and a negative number, a string or null gives
  // the default of 300.
  for (const auto& [args, secs] : cases) EXPECT_EQ(effective_timeout_secs(args, 300), secs) << args;
}

// Zero is a real limit and does not mean "no time-out": the sleep of 10 seconds is cut off at
// once.
TEST_F(BashToolTest, TimeoutZeroEndsAtTheStartOfTheReading) {
  EXPECT_EQ(run({{"command", "sleep 10"}, {"timeout", 0}}),
            "error: Command timed out after 0 seconds");
}

TEST_F(BashToolTest, CancellationEndsTheWholeGroupPromptly) {
  base::CancelToken token;
  const fs::path pid_file = dir_.path() / "pid";
  // Cancels once the background child exists, however slowly a loaded
  // machine starts the shell.
  std::atomic<Clock::time_point> cancelled_at{Clock::time_point::max()};
  // The lambda holds its own copy of the token, so cancelling that copy has to reach the one
  // passed to run(). `cancelled_at` is held by reference and is declared before the thread, which
  // joins in its destructor, so it outlives the thread.
  std::jthread canceller([token, pid_file, &cancelled_at] {
    // Without this deadline the loop would never end if the shell failed to write its file.
    // Waiting for the line feed, not just for the file, ensures that the whole id has been
    // written.
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (vorl::testing::read_file(pid_file).find('\n') == std::string::npos && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stored before the cancel, so the interval checked below covers all of the cancellation and
    // the value is set by the time run() returns.
    cancelled_at = Clock::now();
    token.cancel();
  });
  // Deaf to SIGTERM, so only the SIGKILL after the grace ends the group.
  EXPECT_EQ(
      run({{"command", "trap '' TERM; sleep 100 & echo $! > " + pid_file.string() + "; wait"}},
          nullptr, token),
      "error: Command cancelled");
  // Measured from the cancellation, not from the start of the test, so slow shell start-up doesn't
  // count against the five seconds.
  EXPECT_LT(Clock::now() - cancelled_at.load(), std::chrono::seconds(5));
  const std::string pid = vorl::testing::read_file(pid_file);
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(process_ended(pid.substr(0, pid.find('\n'))));

  // A token cancelled beforehand must stop the command from having any effect; the absent file
  // "ran" shows that it did not.
  base::CancelToken already;
  already.cancel();
  EXPECT_EQ(run({{"command", "touch ran"}}, nullptr, already), "error: Command cancelled");
  EXPECT_FALSE(fs::exists(dir_.path() / "ran"));
}

TEST_F(BashToolTest, BlockedCommandsAreRefused) {
  // "asphalt" is refused because "halt" matches inside a word. "RM -RF x" reports two patterns, as
  // "rm -r" is also a substring of "rm -rf". In "rm -f a; RM -r b" the answer follows the order of
  // the list, not that of the command.
  const std::pair<std::string, std::string> cases[] = {
      {"cat asphalt.txt", "halt"},
      {"RM -RF x", "rm -rf, rm -r"},
      {"!!rm -rf x", "rm -rf, rm -r"},
      {"rm -f a; RM -r b", "rm -r, rm -f"},
      {"sudo IPTABLES -F", "iptables -f"},
      {"echo SHUTDOWN", "shutdown"},
  };
  for (const auto& [command, found] : cases) {
    EXPECT_EQ(run({{"command", command}}),
              "DANGEROUS COMMAND BLOCKED. This command contains dangerous operations: " + found +
                  ". For safety, dangerous commands are disabled by default.")
        << command;
  }
  // With allow_dangerous set the search is skipped. The command only echoes the words, so the test
  // can run it without harm.
  const BashTool permissive(dir_.path(), std::nullopt, 300, true);
  EXPECT_EQ(run({{"command", "echo halt RM -RF"}}, &permissive), "Exit code: 0\n\nhalt RM -RF");
  EXPECT_TRUE(blocked_patterns_in("echo hello").empty());
}

TEST_F(BashToolTest, ArgumentAndSpawnFailures) {
  // Covers the three ways to fail the check: no such key, arguments that are not an object, and a
  // value that is not a string.
  for (const json& args : {json::object(), json::array(), json{{"command", 5}}}) {
    EXPECT_EQ(run(args), "error: command must be a string") << args;
  }
  // The missing folder makes the start itself fail, which gives an error that names the shell and
  // the folder instead of an exit code.
  const BashTool nowhere("/nonexistent-vorl-dir", std::nullopt, 300, false);
  EXPECT_EQ(run({{"command", "true"}}, &nowhere),
            "error: Failed to spawn command: No such file or directory, shell: /bin/bash, cwd: "
            "/nonexistent-vorl-dir");
}

}  // namespace
}  // namespace vorl::core::tools
