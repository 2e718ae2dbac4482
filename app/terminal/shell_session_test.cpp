// The shell session over the real bash: results and exit codes by the rc
// file's marks, programs' prompts, passwords, ceilings, start-up, who typed
// what, and the output stream, Ctrl+C in a flood included.
#include "app/terminal/shell_session.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/terminal/output_hub.hpp"
#include "app/terminal/session_log.hpp"
#include "app/terminal/shell_test_support.hpp"
#include "app/terminal/skipped_output.hpp"
#include "core/tools/child_environment.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/processes.hpp"

namespace vorl::app::terminal {
namespace {

using test_support::OutputWatch;
using test_support::ShellTest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Drives a live shell through the session handle and checks both ends of it: the results callers
// get and the events subscribers receive. Each test starts its own session, and later commands in
// a test build on the state earlier ones left. Running `true` first gets start-up over, so that
// what follows is ordinary output. The tests of slow pages let a Paced queue fall behind, or read
// it through SlowPage, and then compare the text received with the numbered lines a program
// printed.
struct Expected {
  const char* command;
  std::string output;
  int exit_code;
};

TEST_F(ShellTest, CommandsAnswerTheirOutputAndTheirOwnExitCode) {
  auto session = start();
  ASSERT_TRUE(session);
  // Outputs are compared whole, so neither the echoed command line nor the prompt may leak into
  // them, and a missing last newline must stay missing. The cases share one shell and run in
  // order.
  const Expected cases[] = {
      {"false", "", 1},
      {"echo hi", "hi\n", 0},
      {"", "", 0},
      {"(exit 7)", "", 7},
      // Marks, not prompt-looking text, end a command.
      {"printf 'a => b\\n$ \\n'; sleep 1; echo done", "a => b\n$ \ndone\n", 0},
      {"cat <<EOF\nfirst\n  second\nEOF", "first\n  second\n", 0},
      {"f() {\n  echo \"in f $1\"\n}\nf x", "in f x\n", 0},
      {"printf 'no line end'", "no line end", 0},
      {"cd / && pwd", "/\n", 0},
      {"pwd", "/\n", 0},  // the shell keeps its state
      {"echo \xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87\n", 0},
  };
  for (const Expected& c : cases) {
    EXPECT_EQ(run(*session, c.command), (ExecResult{c.output, c.exit_code, false})) << c.command;
  }
}

TEST_F(ShellTest, AnOpenQuoteIsDiscardedAndTheNextCommandRunsClean) {
  auto session = start();
  ASSERT_TRUE(session);
  // An unclosed quote makes bash ask for another line, so the command would never end by itself.
  // The expected status is 130, as after a Ctrl+C, and the next command shows that nothing of the
  // quote is left.
  EXPECT_EQ(run(*session, "echo \"abc"),
            (ExecResult{"[Command incomplete: the shell asked for more input; the line was discarded]",
                        130, false}));
  EXPECT_EQ(run(*session, "echo next"), (ExecResult{"next\n", 0, false}));
}

TEST_F(ShellTest, AProgramsPromptEndsTheCommandThatStartedIt) {
  auto session = start();
  ASSERT_TRUE(session);
  // The command is answered while python3 still runs: its prompt ends the wait, and the status is
  // 0 although no process has exited.
  EXPECT_EQ(run(*session, "python3 -q"), (ExecResult{"", 0, false}));
  // This line goes to python3, not to the shell. Output that a prompt ends comes without its last
  // newline, "2" here, while marks keep it, as in "back\n" below.
  EXPECT_EQ(run(*session, "1+1"), (ExecResult{"2", 0, false}));
  EXPECT_EQ(run(*session, "exit()"), (ExecResult{"", 0, false}));
  EXPECT_EQ(run(*session, "echo back"), (ExecResult{"back\n", 0, false}));
}

TEST_F(ShellTest, ThePasswordIsTheUsersToType) {
  const auto script = work_.write("ask.py",
                                  "import getpass\n"
                                  "secret = getpass.getpass()\n"
                                  "print('got', len(secret))\n");
  // Both captures are in place before the shell starts, so the check at the end covers the
  // session's whole life.
  core::tools::test_support::LogCapture pty_log(kPtyLogTarget);
  core::tools::test_support::LogCapture session_log(kSessionLogTarget);
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());

  const ExecResult asked = run(*session, "python3 " + script.string());
  // The script has not ended yet: the third field says that it waits for a password, and the
  // output ends with the text that tells the agent so.
  EXPECT_EQ(asked, (ExecResult{"Password: \n" + std::string(kPasswordText), 0, true}));
  // Refused with status 1 while the password is awaited. Typed, it would have been taken as the
  // password; the search of the watch below confirms that it was not.
  EXPECT_EQ(run(*session, "echo typed by the agent"), (ExecResult{std::string(kPasswordText), 1, true}));

  ASSERT_TRUE(session->input("hunter2-secret\r"));
  // The typed text has 14 characters before its \r, so the script's count proves it arrived whole
  // without being shown.
  ASSERT_TRUE(watch.wait_for("got 14"));
  // The script prints its count before it exits, so seeing the count does not yet mean that the
  // shell is back at its prompt.
  ASSERT_TRUE(test_support::wait_until_idle(*session));
  EXPECT_EQ(run(*session, "echo after"), (ExecResult{"after\n", 0, false}));
  EXPECT_EQ(watch.text().find("typed by the agent"), std::string::npos);
  for (const auto* log : {&pty_log, &session_log}) {
    for (const std::string& line : log->lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
  EXPECT_EQ(watch.text().find("hunter2"), std::string::npos);
}

TEST_F(ShellTest, ACommandPastItsCeilingIsInterrupted) {
  SessionOptions options;
  options.tracker.ceiling = 1s;
  auto session = start(options);
  ASSERT_TRUE(session);
  // `yes` never ends by itself, so only the ceiling of one second can bring this answer.
  const ExecResult timed_out = run(*session, "yes");
  EXPECT_EQ(timed_out.exit_code, 124);
  EXPECT_TRUE(timed_out.output.starts_with("y\ny\n")) << timed_out.output.substr(0, 20);
  EXPECT_TRUE(timed_out.output.ends_with(
      "\n[Command timed out after 1 seconds; Ctrl+C sent to the shell]"));
  // At most 1 MiB of the output is kept; the 200 bytes leave room for the note that follows it.
  EXPECT_LE(timed_out.output.size(), 1024 * 1024 + 200);
  EXPECT_EQ(run(*session, "echo prompt back"), (ExecResult{"prompt back\n", 0, false}));
}

TEST_F(ShellTest, OutputBeyondOneMebibyteIsCounted) {
  auto session = start();
  ASSERT_TRUE(session);
  // 3000000 bytes against the 1048576 that are kept. Only the answer is cut: the pipeline runs to
  // its end and reports status 0.
  const ExecResult result = run(*session, "head -c 3000000 /dev/zero | tr '\\0' a");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, std::string(1024 * 1024, 'a') + "\n[output cut: 3000000 bytes in all]");
}

TEST_F(ShellTest, ACommandWaitsForASlowStartUp) {
  write_bashrc("sleep 3\necho rc done\n");
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());
  EXPECT_EQ(run(*session, "echo mine"), (ExecResult{"mine\n", 0, false}));
  ASSERT_TRUE(watch.wait_for("mine"));
  // The terminal echoes keys as they arrive, so a command typed during the three-second sleep
  // would show up ahead of "rc done".
  EXPECT_LT(watch.text().find("rc done"), watch.text().find("echo mine"));
}

TEST_F(ShellTest, MarksSurviveAPromptHookAndPagersAreOff) {
  // The hook sets PS1 anew before each prompt, which would wipe out a mark put there only once.
  // The pager variables are set here to show that the session overrides them.
  write_bashrc("PROMPT_COMMAND='PS1=\"[\\w] \\$ \"'\nexport PAGER=less GIT_PAGER=less\n");
  auto session = start();
  ASSERT_TRUE(session);
  const std::string repo = (work_.path() / "repo").string();
  // The name and address are given on the command line so that the commit does not depend on the
  // machine's git configuration.
  EXPECT_EQ(run(*session, "git init -q " + repo + " && cd " + repo +
                              " && git -c user.name=A -c user.email=a@b commit -q --allow-empty -m first")
                .exit_code,
            0);
  // On a terminal git would hand this to its pager, and a pager that waits for a key would keep
  // the command from ending.
  const ExecResult log = run(*session, "git log --format=%s");
  EXPECT_EQ(log, (ExecResult{"first\n", 0, false}));
  EXPECT_EQ(run(*session, "echo $PAGER $GIT_PAGER"), (ExecResult{"cat cat\n", 0, false}));
}

TEST_F(ShellTest, AShellWithoutMarksFallsBackToPrompts) {
  // The exec replaces bash with a shell that prints no marks, so the session must notice that they
  // do not come.
  write_bashrc("exec /bin/sh\n");
  SessionOptions options;
  // Shortened so that the switch to reading prompts comes soon.
  options.tracker.marker_wait = 2s;
  core::tools::test_support::LogCapture log(kSessionLogTarget);
  auto session = start(options);
  ASSERT_TRUE(session);
  // "hi" without its newline shows that the prompt, not a mark, ended the command.
  EXPECT_EQ(run(*session, "echo hi"), (ExecResult{"hi", 0, false}));
  EXPECT_EQ(run(*session, "echo again"), (ExecResult{"again", 0, false}));
  int warnings = 0;
  for (const std::string& line : log.lines()) warnings += line.find("no prompt mark") != std::string::npos;
  // Two commands ran, yet the missing mark is reported once.
  EXPECT_EQ(warnings, 1);
}

TEST_F(ShellTest, WithoutBashThePlainShellRunsAndItsPromptsAreRead) {
  SessionOptions options;
  // Nothing exists at this path, so the check for an executable shell fails and /bin/sh is started
  // instead.
  options.shell = work_.path() / "no-bash-here";
  core::tools::test_support::LogCapture log(kSessionLogTarget);
  auto session = start(options);
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "echo hi"), (ExecResult{"hi", 0, false}));
  int warnings = 0;
  for (const std::string& line : log.lines()) warnings += line.starts_with("warning ");
  // The one warning is about the shell that cannot be run. Marks were not expected here, so their
  // absence must not add a second.
  EXPECT_EQ(warnings, 1);
}

TEST_F(ShellTest, HalfTypedPanelInputStaysOutOfTheAgentsCommand) {
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));  // at the prompt
  ASSERT_TRUE(session->input("ech"));
  // The echo shows that the shell has the three letters in its line before the agent's command
  // comes.
  ASSERT_TRUE(watch.wait_for("ech"));
  // Typed after the leftover letters, the line would read "echecho hi" and fail.
  EXPECT_EQ(run(*session, "echo hi"), (ExecResult{"hi\n", 0, false}));
}

TEST_F(ShellTest, KeyVariablesNeverReachTheShell) {
  const std::vector<std::string> keys = core::tools::key_variable_names();
  ASSERT_FALSE(keys.empty());
  // One key variable is set in both places it could come from, the program's own environment and
  // the start-up file, so the session must remove it twice over.
  const std::string& key = keys.front();
  ::setenv(key.c_str(), "from-the-program", 1);
  write_bashrc("export " + key + "=from-bashrc\n");
  auto session = start();
  ::unsetenv(key.c_str());
  ASSERT_TRUE(session);
  const ExecResult env = run(*session, "env");
  // Both values begin with "from-", so this one search covers them.
  EXPECT_EQ(env.output.find("from-"), std::string::npos);
  EXPECT_NE(env.output.find("TERM=xterm-256color"), std::string::npos);
  // The form ${NAME-word} gives the word only if the variable is unset. One set to an empty value
  // would print nothing, so this tells removed from blanked.
  EXPECT_EQ(run(*session, "printf %s \"${" + key + "-unset}\""), (ExecResult{"unset", 0, false}));
}

TEST_F(ShellTest, TheSessionKnowsWhoTypedTheRunningCommand) {
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  base::CancelToken run_token;
  base::CancelToken other_run;
  // The call gets a child of the run's token, so that stopping the run can find the command by
  // descent.
  const base::CancelToken call = run_token.child();
  std::optional<ExecResult> result;
  OutputWatch watch(session->subscribe_output());
  std::jthread agent([&] { result = run(*session, "sh -c 'echo started; exec sleep 30'", call); });
  // Returns the last origin seen even when it gives up after 30 s, so that the assertion that
  // follows shows what it was instead.
  auto origin_becomes = [&](Typist typist) {
    const auto give_up = Clock::now() + 30s;
    while (session->current_origin().typist != typist && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
    return session->current_origin();
  };
  const CommandOrigin typed = origin_becomes(Typist::Tool);
  ASSERT_EQ(typed.typist, Typist::Tool);
  EXPECT_TRUE(typed.call->descends_from(run_token));
  ASSERT_TRUE(watch.wait_for("started\n"));  // in the foreground: Ctrl+C reaches it

  ASSERT_TRUE(session->interrupt_run(other_run));  // another run's stop: nothing happens
  // There is no event to wait for when nothing should happen, so the test allows time for a
  // wrongly sent Ctrl+C to end the command.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(session->interrupt_run(run_token));
  // `result` is written on the agent's thread; the join makes it ready to read here.
  agent.join();
  ASSERT_TRUE(result);
  // 128 + 2, the status of a command ended by SIGINT.
  EXPECT_EQ(result->exit_code, 130);

  ASSERT_TRUE(session->input("sh -c 'echo begun; exec sleep 30'\r"));
  EXPECT_EQ(origin_becomes(Typist::Panel).typist, Typist::Panel);
  ASSERT_TRUE(watch.wait_for("begun\n"));
  ASSERT_TRUE(session->interrupt_run(run_token));  // the user's command is left alone
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(session->current_origin().typist, Typist::Panel);
  ASSERT_TRUE(session->interrupt());
  EXPECT_EQ(origin_becomes(Typist::Nobody).typist, Typist::Nobody);
}

TEST_F(ShellTest, ACancelledCallStopsWaitingAndTheNextCommandWaitsForThePrompt) {
  auto session = start();
  ASSERT_TRUE(session);
  base::CancelToken call;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(500ms);
    call.cancel();
  });
  const auto started = Clock::now();
  EXPECT_EQ(session->execute("sleep 2; echo late", call).error(), "Command cancelled");
  // The call is cancelled after 500 ms and the command takes 2 s, so a return within 1900 ms
  // cannot have come from the command's end.
  EXPECT_LT(Clock::now() - started, 1900ms);
  // The cancelled command still holds the shell, so this one waits for its prompt, and "late" must
  // not be in the answer.
  EXPECT_EQ(run(*session, "echo next"), (ExecResult{"next\n", 0, false}));
}

TEST_F(ShellTest, ANewerCommandTakesOverTheWait) {
  auto session = start();
  ASSERT_TRUE(session);
  std::optional<std::expected<ExecResult, std::string>> first;
  std::jthread caller([&] { first = session->execute("sleep 1; echo one"); });
  // Long enough for the first command to be typed, and half a second before it prints.
  std::this_thread::sleep_for(500ms);
  // The answer is "two\n" alone: what the first command prints at its end belongs to neither
  // caller.
  EXPECT_EQ(run(*session, "echo two"), (ExecResult{"two\n", 0, false}));
  caller.join();
  EXPECT_EQ(first->error(), "Failed to receive response: channel closed");
}

TEST_F(ShellTest, FullScreenProgramsAreRefusedUntyped) {
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());
  // Leading blanks and capitals do not get a full-screen program past the check, and the refusal
  // quotes the name as it was given.
  const ExecResult refused = run(*session, "  VIM notes.txt ");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.output.starts_with("Cannot execute interactive command 'VIM' in agent mode."));
  EXPECT_EQ(run(*session, "echo ok"), (ExecResult{"ok\n", 0, false}));
  // Output arrives in order, so once "ok" is here, an earlier "VIM" on the terminal would be here
  // too.
  ASSERT_TRUE(watch.wait_for("ok"));
  EXPECT_EQ(watch.text().find("VIM"), std::string::npos);
}

TEST_F(ShellTest, SubscribersGetTheStartUpOutputFirstThenLiveOutput) {
  write_bashrc("echo banner-line\n");
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));  // start-up is over
  OutputWatch late(session->subscribe_output());
  ASSERT_TRUE(late.wait_for("banner-line"));
  ASSERT_FALSE(late.raw_events().empty());
  EXPECT_NE(late.raw_events().front().find("banner-line"), std::string::npos);
  // The `true` above ran before the subscription, and the first event must hold start-up output
  // alone.
  EXPECT_EQ(late.raw_events().front().find("true"), std::string::npos);
  ASSERT_TRUE(session->input("echo live\r"));
  EXPECT_TRUE(late.wait_for("live\n"));
}

// A flood before the start was judged over (a command typed at once, here a
// start-up file that prints one) is kept as skipped output is: a later
// subscriber gets its size and latest rows, not all of it.
TEST_F(ShellTest, AFloodDuringTheStartUpIsKeptToItsLatestRows) {
  // About 14.9 MB of output, against the 128 KiB that the first event must stay below.
  write_bashrc("seq 1 2000000\n");
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  OutputWatch late(session->subscribe_output());
  ASSERT_TRUE(late.wait_for("\n2000000\n"));
  const std::string& first = late.raw_events().front();
  EXPECT_LT(first.size(), 2 * kOutputFrameBytes);
  EXPECT_NE(first.find(" bytes of output skipped]"), std::string::npos) << first.substr(0, 200);
  // Raw events keep the terminal's "\r\n" line ends, while the watch's text, searched above, has
  // plain newlines.
  EXPECT_NE(first.find("\n1999999\r\n2000000\r\n"), std::string::npos);
}

// The shell's child running `name` once it has started; -1 if none did.
pid_t started_child(const ShellSession& session, const char* name) {
  pid_t child = -1;
  // The child exists only after the shell has read the line and started it, so it is looked for
  // every 5 ms.
  for (const auto give_up = Clock::now() + 30s; child <= 0 && Clock::now() < give_up;) {
    child = vorl::testing::running_child(session.pid(), name);
    std::this_thread::sleep_for(5ms);
  }
  return child;
}

// Until `pid` has written `bytes` in all.
bool writes(pid_t pid, long long bytes) {
  const auto give_up = Clock::now() + 60s;
  for (;;) {
    const auto written = vorl::testing::bytes_written(pid);
    // A process whose count can't be read ends the wait at once instead of after 60 s.
    if (!written || Clock::now() > give_up) return false;
    if (*written >= bytes) return true;
    std::this_thread::sleep_for(5ms);
  }
}

// Numbered lines in colour with Chinese and a window title in each.
std::string coloured_lines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    // A line holds two colour codes, characters of several bytes and a title sequence closed by
    // \x07. A cut at the wrong byte would leave a visible piece of one of these, which the test
    // looks for.
    text += "\x1b[1;32mline " + std::to_string(n) + "\x1b[0m 中文 \x1b]0;title " + std::to_string(n) + "\x07\n";
  }
  return text;
}

// The watches below take output as the window's listener does (Paced) and
// take none of it until told: the shell runs on all the same.
TEST_F(ShellTest, ASubscriberThatFallsBehindHoldsNothingUpAndIsShownWhatItMissed) {
  SessionOptions options;
  options.tracker.ceiling = 60s;  // the shell waiting for the watch would end here
  auto session = start(options);
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  const std::string file = coloured_lines(100000);
  std::ofstream(work_.path() / "coloured.txt", std::ios::binary) << file;
  auto events = session->subscribe_output(OutputReader::Paced);
  const ExecResult result = run(*session, "cat coloured.txt");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.output.starts_with(strip_terminal_codes(file.substr(0, 1000)).substr(0, 500)));
  // Nobody has read from the channel yet: it filled to the limit and then took no more, while the
  // command ran to its end.
  EXPECT_EQ(events->size(), kPacedQueuedPieces);
  ASSERT_TRUE(session->input("echo back\r"));
  OutputWatch watch(events);
  // The newline in front tells the output "back" from the echoed command line, where a space comes
  // before it.
  ASSERT_TRUE(watch.wait_for("\nback\n"));
  const std::string& text = watch.text();
  const auto note = text.find(" bytes of output skipped]\n");
  ASSERT_NE(note, std::string::npos) << text.substr(0, 2000);
  // The note's fixed text is 26 bytes long with its newline, so the search starts right after it.
  EXPECT_EQ(text.find("skipped]", note + 26), std::string::npos) << "one note: " << text.substr(note);
  // After the note, the latest rows whole: the last line of the file, the
  // prompt, and nothing left of a sequence cut in two.
  std::istringstream rows(text.substr(note + 26));
  int lines = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.starts_with("line ")) {
      EXPECT_TRUE(row.ends_with(" 中文 ")) << row;
      // From column 5, after "line ", digits must run up to the next space; another character
      // between them would mean a damaged row.
      EXPECT_EQ(row.find_first_not_of("0123456789", 5), row.find(' ', 5)) << row;
      ++lines;
    }
    // These three are what a colour or title sequence would leave behind if its first bytes were
    // cut off.
    EXPECT_EQ(row.find("0m"), std::string::npos) << row;
    EXPECT_EQ(row.find("[1;3"), std::string::npos) << row;
    EXPECT_EQ(row.find("title"), std::string::npos) << row;
  }
  // The rows the page's scrollback and screen hold, the prompt and "back"'s.
  EXPECT_GT(lines, 0);
  // The terminal was not resized, so its screen still has the default 25 rows.
  EXPECT_LE(static_cast<std::size_t>(lines), kPageScrollback + 25);
  EXPECT_NE(text.find("line 100000 中文 \n", note), std::string::npos) << text.substr(note);
}

// Numbered lines of 56 bytes, `count` of them.
std::string long_numbered_lines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += fmt::format("L{:07} {:047}\n", n, n);
  return text;
}

// A page that takes nothing while a `cat` runs, then all it was sent: it
// holds every line its scrollback would; a note says where more came.
TEST_F(ShellTest, APageBehindACatKeepsEveryLineItsScrollbackHolds) {
  struct Case {
    int lines;  // of 56 bytes
    std::optional<bool> note;  // unset: as the pieces queued before fell
  };
  const Case cases[] = {{3000, false}, {5367, {}}, {8930, true}, {187000, true}};  // to 300 KB, 500 KB, 10 MB
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string file = long_numbered_lines(c.lines);
    std::ofstream(work_.path() / "numbered.txt", std::ios::binary | std::ios::trunc) << file;
    // Each case has a subscription of its own, so pieces queued in an earlier case do not count
    // against it.
    auto events = session->subscribe_output(OutputReader::Paced);
    EXPECT_EQ(run(*session, "cat numbered.txt").exit_code, 0);
    // The echoed line shows the sum as typed and only the output reads "back-42", so the wait
    // below cannot be ended by the echo.
    ASSERT_TRUE(session->input("echo back-$((6*7))\r"));
    OutputWatch watch(events);
    ASSERT_TRUE(watch.wait_for("\nback-42\n"));
    const std::string& text = watch.text();
    // A file shorter than the scrollback must be there whole.
    const std::size_t kept = std::min<std::size_t>(kPageScrollback, static_cast<std::size_t>(c.lines));
    EXPECT_NE(text.find(file.substr(file.size() - kept * 56)), std::string::npos) << text.substr(0, 300);
    if (c.note) {
      EXPECT_EQ(text.find(" bytes of output skipped]\n") != std::string::npos, *c.note);
    }
  }
}

// A page that writes each piece in 20 ms, slower than a flood comes.
class SlowPage {
 public:
  explicit SlowPage(std::shared_ptr<ShellOutputChannel> events)
      : reader_([this, events = std::move(events)](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            // A bounded wait, so that a stop request is noticed even when no output comes.
            auto event = events->recv_for(10ms);
            if (!event) continue;
            if (const auto* output = std::get_if<ShellOutput>(&*event)) {
              // The delay comes before the lock is taken, so the test can look at the page while
              // it "draws".
              std::this_thread::sleep_for(20ms);
              std::lock_guard lock(mutex_);
              raw_ += output->text;
              pieces_.push_back(output->text.size());
            }
          }
        }) {}
  // The size of each piece taken so far, in order.
  [[nodiscard]] std::vector<std::size_t> pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  // All the page was sent, its terminal codes taken out.
  [[nodiscard]] std::string text() const {
    std::lock_guard lock(mutex_);
    // Codes are taken out of the joined text because a sequence may be split between two pieces.
    return strip_terminal_codes(raw_);
  }
  [[nodiscard]] bool shows(std::string_view text) const {
    const auto give_up = Clock::now() + test_support::kPatience;
    for (;; std::this_thread::sleep_for(5ms)) {
      {
        // Held only for the look, not for the pause between looks, or the reader could hardly add
        // anything.
        std::lock_guard lock(mutex_);
        if (strip_terminal_codes(raw_).find(text) != std::string::npos) return true;
      }
      if (Clock::now() > give_up) return false;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::string raw_;
  std::vector<std::size_t> pieces_;
  // Declared last: the thread starts when the other members exist, and it is stopped and joined
  // before they are destroyed.
  std::jthread reader_;
};

// Behind a flood, the page is sent a frame at a time what its scrollback and
// screen would hold of what came meanwhile, never the flood it would spend
// its time on; once the output stops, it gets all of it again.
TEST_F(ShellTest, APageBehindAFloodIsSentWhatItsScrollbackHoldsUntilTheOutputStops) {
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  SlowPage page(session->subscribe_output(OutputReader::Paced));
  ASSERT_TRUE(session->input("seq 1 100000000\r"));
  const pid_t seq = started_child(*session, "seq");
  ASSERT_GT(seq, 0);
  const std::size_t taken_before = page.pieces().size();
  // Measured by what seq itself has written, so the page's slowness must not have held the program
  // back.
  ASSERT_TRUE(writes(seq, 50 * 1000 * 1000));
  const std::vector<std::size_t> during = page.pieces();
  // Ten pieces at 20 ms each take at least 200 ms, so the page went on being fed during the flood
  // instead of getting one piece at its end.
  ASSERT_GE(during.size() - taken_before, 10U);
  // Each piece at most what is kept (the rows, seq's of 11 bytes at most,
  // and a note) or a frame of output (up to a read past its bytes).
  const std::size_t kept_bytes = (kPageScrollback + 25) * 11 + 256;
  // The longest line seq could print, 100000000, has nine digits and "\r\n", which makes the 11
  // bytes.
  EXPECT_LE(*std::ranges::max_element(during), std::max(kept_bytes, 2 * kOutputFrameBytes));
  EXPECT_TRUE(page.shows(" bytes of output skipped]"));
  ASSERT_TRUE(session->interrupt());
  ASSERT_TRUE(session->input("echo back\r"));
  EXPECT_TRUE(page.shows("\nback\n"));
  ASSERT_TRUE(session->input("seq 1 5\r"));
  EXPECT_TRUE(page.shows("\n1\n2\n3\n4\n5\n"));
}

// A build log written at 0.5 MB/s, a page that takes a piece every 20 ms:
// whatever the page falls behind by, every line its scrollback would hold
// reaches it.
TEST_F(ShellTest, APageBehindASteadyStreamKeepsEveryLineItsScrollbackHolds) {
  // With its newline a line is 81 bytes, so the script sends 1620000 bytes at 500000 a second and
  // runs for about 3.2 s.
  constexpr int kLines = 20000;  // of 80 characters
  const auto script = work_.write("steady.py",
                                  "import sys, time\n"
                                  "out, start, sent = sys.stdout.buffer, time.monotonic(), 0\n"
                                  "for n in range(1, " + std::to_string(kLines + 1) + "):\n"
                                  "    line = b'B%07d %s\\n' % (n, b'x' * 71)\n"
                                  "    out.write(line)\n"
                                  "    sent += len(line)\n"
                                  "    if n % 50 == 0:\n"
                                  "        out.flush()\n"
                                  "        time.sleep(max(0, start + sent / 500000 - time.monotonic()))\n");
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  SlowPage page(session->subscribe_output(OutputReader::Paced));
  EXPECT_EQ(run(*session, "python3 " + script.string()).exit_code, 0);
  ASSERT_TRUE(session->input("echo back-$((6*7))\r"));
  ASSERT_TRUE(page.shows("\nback-42\n"));
  const std::string text = page.text();
  // The last kPageScrollback lines end at kLines, so the oldest of them is kLines -
  // kPageScrollback + 1.
  std::size_t at = text.find(fmt::format("\nB{:07} ", kLines - kPageScrollback + 1));
  ASSERT_NE(at, std::string::npos) << "the oldest line the scrollback holds is missing";
  for (int n = kLines - static_cast<int>(kPageScrollback) + 1; n <= kLines; ++n) {
    const std::string line = fmt::format("\nB{:07} {}", n, std::string(71, 'x'));
    // Compared in place, not searched for: each line must start where the one before it ended, so
    // a gap or a note between two lines fails the test.
    ASSERT_EQ(text.compare(at, line.size(), line), 0) << "line " << n << " is missing or cut";
    at += line.size();
  }
}

TEST_F(ShellTest, CtrlCAsAKeyCutsNothing) {
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_EQ(run(*session, "true"), (ExecResult{"", 0, false}));
  OutputWatch watch(session->subscribe_output());
  // With isig off, Ctrl+C is an ordinary byte and the session must leave the backlog alone. Echo
  // is off so that the byte does not show up as ^C among the numbers, and both are restored before
  // the last echo.
  ASSERT_TRUE(session->input("stty -isig -echo; seq 1 300000; stty isig echo; echo seq-done\r"));
  // Makes sure that the Ctrl+C arrives when seq's output is already flowing.
  ASSERT_TRUE(watch.wait_for("\n1000\n"));
  ASSERT_TRUE(session->interrupt());
  ASSERT_TRUE(watch.wait_for("\nseq-done\n"));
  const std::string& text = watch.text();
  // The match begins at the newline before "1", and the + 1 steps over it to the first number.
  const std::size_t first = text.find("\n1\n") + 1;
  std::size_t at = first;
  for (int n = 1; n <= 300000; ++n) {
    const std::string line = std::to_string(n) + "\n";
    ASSERT_EQ(text.compare(at, line.size(), line), 0) << "line " << n << " of seq is missing";
    at += line.size();
  }
}

TEST_F(ShellTest, TheShellsEndEndsTheSession) {
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());
  std::optional<std::expected<ExecResult, std::string>> pending;
  std::jthread caller([&] { pending = session->execute("sleep 30"); });
  // The echo shows that the command was typed, so the shell dies with a call still waiting for its
  // answer.
  ASSERT_TRUE(watch.wait_for("sleep 30"));
  ASSERT_TRUE(::kill(session->pid(), SIGKILL) == 0);
  EXPECT_EQ(watch.wait_for_exit(), -1);
  caller.join();
  // A command caught by the shell's end is answered with a result whose status is -1, not with an
  // error. Calls made afterwards are refused when sent, each with its own error text.
  EXPECT_EQ(*pending, (ExecResult{"Shell session terminated", -1, false}));
  EXPECT_EQ(session->execute("true").error(), "channel closed");
  EXPECT_EQ(session->input("x").error(), "Failed to send input command: channel closed");
  EXPECT_EQ(session->interrupt().error(), "Failed to send interrupt command: channel closed");
  EXPECT_EQ(session->resize(1, 1).error(), "Failed to send resize command: channel closed");
  EXPECT_EQ(session->terminate().error(), "channel closed");
}

TEST_F(ShellTest, TerminateAndReleaseEndTheShellAtOnce) {
  auto session = start();
  ASSERT_TRUE(session);
  OutputWatch watch(session->subscribe_output());
  ASSERT_TRUE(session->resize(40, 100));
  // stty asks the terminal itself, so this shows that the new size was applied in the order rows,
  // columns.
  EXPECT_EQ(run(*session, "stty size"), (ExecResult{"40 100\n", 0, false}));
  // A job that ignores the hang-up keeps the terminal open.
  const ExecResult job = run(*session, "(trap '' HUP; exec sleep 1000) & echo pid=$!");
  // The + 4 steps over "pid=", and stoi stops at the newline.
  const pid_t job_pid = std::stoi(job.output.substr(job.output.find("pid=") + 4));
  const pid_t shell = session->pid();
  ASSERT_TRUE(session->terminate());
  EXPECT_EQ(session->execute("true").error(), "channel closed");
  const auto start = Clock::now();
  session.reset();
  // The loop has left on terminate(), so release waits only for its teardown, and the job that
  // still holds the terminal must not lengthen that.
  EXPECT_LT(Clock::now() - start, 50ms);
  EXPECT_EQ(watch.wait_for_exit(5s), std::nullopt);  // no Exit event, the stream just ends
  const auto give_up = Clock::now() + 1s;
  while (::kill(shell, 0) == 0 && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
  // Signal 0 still reaches a process that has ended but not been waited for, so its failure shows
  // that the shell was reaped too.
  EXPECT_NE(::kill(shell, 0), 0) << "the shell was not reaped";
  ::kill(job_pid, SIGKILL);
}

}  // namespace
}  // namespace vorl::app::terminal
