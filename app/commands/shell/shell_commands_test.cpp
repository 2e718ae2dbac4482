// The terminal commands as the page calls them, over the real bash: spawn,
// subscribe, type, interrupt, resize, the shell's end and a restart, the
// answers without a session or with bad arguments, and the agent's commands
// beside pages that write slowly, stall or never answer.
#include "app/commands/shell/shell_commands.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/terminal/paced_page_for_tests.hpp"
#include "app/terminal/shell_start.hpp"
#include "app/terminal/shell_test_support.hpp"
#include "app/tools/shell_session_tool.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/child_process.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;
using terminal::test_support::ShellTest;
using vorl::testing::HostRecord;
using vorl::testing::PacedPage;

constexpr const char* kLogTarget = "vorl_agent_lib::commands::shell";

class ShellCommandsTest : public ShellTest {
 protected:
  ~ShellCommandsTest() override {
    (void)harness_.call("shell_terminate");
    harness_.wait_idle();
  }

  json ok(std::string name, json args = json::object()) {
    auto reply = vorl::testing::reply_json(harness_.call(std::move(name), std::move(args)));
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json("error");
  }
  std::string error(std::string name, json args = json::object()) {
    auto reply = harness_.call(std::move(name), std::move(args));
    EXPECT_FALSE(reply);
    return reply ? std::string("no error") : reply.error();
  }

  // The stream events among `records`, stripped and joined.
  static std::string streamed(const std::vector<HostRecord>& records) {
    std::string raw;
    for (const HostRecord& record : records) {
      if (record.name == "shell_output_stream") raw += record.data.get<std::string>();
    }
    return terminal::strip_terminal_codes(raw);
  }
  std::string streamed() const { return streamed(harness_.host().records()); }
  bool streamed_holds(std::string_view text) const {
    return harness_.host().wait_until(
        [&](const std::vector<HostRecord>& records) { return streamed(records).find(text) != std::string::npos; },
        terminal::test_support::kPatience);
  }
  pid_t shell_pid() const { return (*app_state().shell_session->lock())->pid(); }

  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness harness_;
  // Filled by the tests that read the log. The output listener logs from its
  // own thread until the destructor's terminate has ended it, and a sink must
  // not leave the logger while another thread writes through it.
  std::optional<core::tools::test_support::LogCapture> log_;
};

TEST_F(ShellCommandsTest, ThePanelsRoundTrip) {
  write_bashrc("echo hello-from-bashrc\n");
  log_.emplace(kLogTarget);
  EXPECT_EQ(ok("shell_spawn"), json());
  const pid_t first = shell_pid();
  EXPECT_EQ(ok("shell_spawn"), json());  // a second spawn keeps the session
  EXPECT_EQ(shell_pid(), first);
  EXPECT_EQ(ok("shell_subscribe_output"), json());
  ASSERT_TRUE(streamed_holds("hello-from-bashrc"));

  EXPECT_EQ(ok("shell_input", {{"input", "echo hi\r"}}), json());
  ASSERT_TRUE(streamed_holds("hi\n"));

  // Ctrl+C as the panel sends it, once the program runs in the foreground.
  EXPECT_EQ(ok("shell_input", {{"input", "sh -c 'echo started; exec sleep 100'\r"}}), json());
  ASSERT_TRUE(streamed_holds("started\n"));
  EXPECT_EQ(ok("shell_input", {{"input", "\x03"}}), json());
  EXPECT_EQ(ok("shell_input", {{"input", "echo after-$((1+1))\r"}}), json());
  ASSERT_TRUE(streamed_holds("after-2\n")) << streamed();

  EXPECT_EQ(ok("shell_resize", {{"rows", 30u}, {"cols", 120u}}), json());
  EXPECT_EQ(ok("shell_input", {{"input", "stty size\r"}}), json());
  ASSERT_TRUE(streamed_holds("30 120")) << streamed();

  EXPECT_EQ(ok("shell_input", {{"input", "exit\r"}}), json());
  ASSERT_TRUE(harness_.host().wait_until(
      [](const std::vector<HostRecord>& records) {
        return std::ranges::any_of(records, [](const HostRecord& r) { return r.name == "shell_exit"; });
      },
      terminal::test_support::kPatience));
  EXPECT_EQ(harness_.host().events("shell_exit"), std::vector<json>{json(-1)});
  EXPECT_EQ(error("shell_input", {{"input", "x"}}), "Failed to send input command: channel closed");
  EXPECT_EQ(error("shell_interrupt"), "Failed to send interrupt command: channel closed");
  EXPECT_EQ(error("shell_resize", {{"rows", 1u}, {"cols", 1u}}), "Failed to send resize command: channel closed");
  EXPECT_EQ(ok("shell_spawn"), json());  // the ended session still fills the slot
  EXPECT_EQ(shell_pid(), first);

  // The panel's restart.
  EXPECT_EQ(ok("shell_terminate"), json());
  EXPECT_EQ(*app_state().shell_session->lock(), nullptr);
  EXPECT_EQ(ok("shell_spawn"), json());
  EXPECT_NE(shell_pid(), first);
  EXPECT_EQ(ok("shell_subscribe_output"), json());
  const auto lines = log_->lines();
  EXPECT_NE(std::ranges::find(lines, "warning shell_terminate failed: channel closed"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "info shell_resize: 120x30"), lines.end());
  // Typing is logged by its length only: it may be a password.
  EXPECT_NE(std::ranges::find(lines, "info shell_input: 20 bytes"), lines.end());
  for (const std::string& line : lines) EXPECT_EQ(line.find("after-"), std::string::npos) << line;
}

TEST_F(ShellCommandsTest, WithoutASessionTheCommandsSaySo) {
  for (const char* name : {"shell_interrupt", "shell_subscribe_output"}) {
    EXPECT_EQ(error(name), "Shell session not initialized") << name;
  }
  EXPECT_EQ(error("shell_input", {{"input", "ls\r"}}), "Shell session not initialized");
  EXPECT_EQ(error("shell_input", {{"input", "\x03"}}), "Shell session not initialized");
  EXPECT_EQ(error("shell_resize", {{"rows", 30u}, {"cols", 120u}}), "Shell session not initialized");
  EXPECT_EQ(ok("shell_terminate"), json());
  EXPECT_EQ(ok("shell_terminate"), json());
}

TEST_F(ShellCommandsTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
  for (const json& size : {json(70000), json(-1), json("30"), json(2.5)}) {
    EXPECT_TRUE(error("shell_resize", {{"rows", size}, {"cols", 80u}}).starts_with("invalid args `rows`"))
        << size;
  }
  EXPECT_TRUE(error("shell_resize", {{"rows", 30u}}).starts_with("invalid args `cols`"));
  EXPECT_TRUE(error("shell_input", {{"input", 3}}).starts_with("invalid args `input`"));
  EXPECT_TRUE(error("shell_execute", {{"command", "ls"}}).starts_with("invalid args `cwd`"));
  EXPECT_TRUE(harness_.host().events("shell_output").empty());
}

TEST_F(ShellCommandsTest, ShellExecuteOnlyAnnouncesTheCommand) {
  EXPECT_EQ(ok("shell_spawn"), json());
  EXPECT_EQ(ok("shell_subscribe_output"), json());
  EXPECT_EQ(ok("shell_execute", {{"command", "touch announced"}, {"cwd", "/nowhere"}}), json());
  const auto events = harness_.host().events("shell_output");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["command"], "touch announced");
  EXPECT_EQ(events[0]["output"], "Command executed through persistent session: touch announced");
  EXPECT_EQ(events[0]["exit_code"], 0);
  EXPECT_TRUE(events[0]["timestamp"].get<std::string>().ends_with("Z"));
  EXPECT_EQ(ok("shell_input", {{"input", "echo done\r"}}), json());
  ASSERT_TRUE(streamed_holds("done\n"));
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "announced"));
}

TEST_F(ShellCommandsTest, ANewSubscriptionReplacesTheListener) {
  EXPECT_EQ(ok("shell_spawn"), json());
  log_.emplace(kLogTarget);
  EXPECT_EQ(ok("shell_subscribe_output"), json());
  EXPECT_EQ(ok("shell_subscribe_output"), json());
  EXPECT_EQ(ok("shell_input", {{"input", "echo once\r"}}), json());
  ASSERT_TRUE(streamed_holds("\nonce\n"));  // the output line, not the echo
  // The first listener ends on a task of its own, which may come to it only
  // after the output did.
  const auto cancelled = [&] {
    const auto lines = log_->lines();
    return std::ranges::find(lines, "info Shell output listener cancelled") != lines.end();
  };
  const auto deadline = std::chrono::steady_clock::now() + terminal::test_support::kPatience;
  while (!cancelled() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(cancelled());
  // One listener forwards it: the output line comes once. (The typed line's
  // echo may come twice when it is typed before the shell reads its line.)
  std::istringstream text(streamed());
  int output_lines = 0;
  for (std::string line; std::getline(text, line);) output_lines += line == "once" ? 1 : 0;
  EXPECT_EQ(output_lines, 1);
}

TEST_F(ShellCommandsTest, HugeInputNeverHoldsUpTheLoop) {
  EXPECT_EQ(ok("shell_spawn"), json());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ok("shell_input", {{"input", std::string(10 * 1024 * 1024, 'a')}}), json());
  EXPECT_EQ(ok("shell_resize", {{"rows", 40u}, {"cols", 100u}}), json());
  EXPECT_EQ(ok("shell_interrupt"), json());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ShellCommandsTest, AMissingFolderStartsTheShellInTheTemporaryFolder) {
  const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path());
  std::string first_failure;
  auto session = terminal::start_shell_session(work_.path() / "missing",
                                               [&](const std::string& error) { first_failure = error; });
  EXPECT_EQ(first_failure, "No such file or directory");
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(run(**session, "pwd").output, temp.string() + "\n");

  // The current folder is gone: shell_spawn starts in the temporary folder.
  const auto old = std::filesystem::current_path();
  const auto doomed = work_.path() / "doomed";
  std::filesystem::create_directory(doomed);
  ASSERT_EQ(::chdir(doomed.c_str()), 0);
  std::filesystem::remove(doomed);
  EXPECT_EQ(ok("shell_spawn"), json());
  std::filesystem::current_path(old);
  auto spawned = *app_state().shell_session->lock();
  ASSERT_TRUE(spawned);
  EXPECT_EQ(run(*spawned, "pwd").output, temp.string() + "\n");
}

// Printable lines of 100 bytes, `bytes` in all.
std::string lines_of_text(std::size_t bytes) {
  std::string line(99, 'x');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  line.push_back('\n');
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += line;
  return text;
}

class AgentBesideThePage : public ShellCommandsTest {
 protected:
  AgentBesideThePage() { shell_.session_options.tracker.ceiling = std::chrono::seconds(90); }

  ShellContext shell_ = program_shell_context();
};

TEST_F(AgentBesideThePage, TheAgentsCommandsNeverWaitForThePage) {
  const std::string file = lines_of_text(50 * 1000 * 1000);
  std::ofstream(work_.path() / "large.txt", std::ios::binary) << file;
  struct Case {
    const char* name;
    bool subscribed;
    std::optional<std::chrono::milliseconds> per_piece;  // none: the page never answers
  };
  const Case cases[] = {
      {"a page that writes slowly", true, std::chrono::milliseconds(200)},
      {"a page that never answers", true, std::nullopt},
      {"no page", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<PacedPage>(c.per_piece ? PacedPage::each_piece_takes(*c.per_piece) : PacedPage::Pace());
    ASSERT_TRUE(shell_spawn(shell_));
    if (c.subscribed) {
      ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(page)));
    }
    tools::ShellSessionTool bash(AppHandle(), app_state().shell_session);
    const auto start = std::chrono::steady_clock::now();
    const auto result = bash.execute({{"command", "cat " + (work_.path() / "large.txt").string()}}, {});
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(result);
    const std::string text = core::tools::test_support::text_of(result);
    // A shell held back by the page ran into the tool's time-out: exit code
    // 124 and a part of the file. How fast it goes is the bench's question.
    EXPECT_TRUE(text.starts_with("Exit code: 0\n\n" + file.substr(0, 40000))) << text.substr(0, 200);
    // The page was never given more than it can write soon: the pieces
    // waiting for it stay within the bound, and one more (a frame of output
    // in its parts) when it has said nothing for two seconds.
    constexpr std::size_t kPartsOfAFrame = 64 / 4 + 1;
    EXPECT_LE(page->most_unwritten(), 8 + (static_cast<std::size_t>(took.count()) / 2 + 1) * kPartsOfAFrame);
    if (c.per_piece) {
      EXPECT_LE(page->most_unwritten(), 8U);
    }
    EXPECT_LT(page->bytes(), file.size() / 4);
    ASSERT_TRUE(shell_terminate(shell_));
  }
}

TEST_F(AgentBesideThePage, APageThatStalledHoldsNoMoreThanTheBoundAfterwards) {
  auto page = std::make_shared<PacedPage>(PacedPage::each_piece_takes(std::chrono::milliseconds(10)));
  ASSERT_TRUE(shell_spawn(shell_));
  ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(page)));
  ASSERT_TRUE(shell_input(shell_, "yes\r"));
  ASSERT_TRUE(page->wait_for_given(20, terminal::test_support::kPatience));
  for (int stall = 0; stall < 3; ++stall) {
    page->hold(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // longer than the listener waits for a word
    page->hold(false);
    ASSERT_TRUE(page->wait_for_given(page->given() + 20, terminal::test_support::kPatience));
  }
  page->restart_count();
  ASSERT_TRUE(page->wait_for_given(page->given() + 60, terminal::test_support::kPatience));
  EXPECT_LE(page->most_unwritten(), 8U);
  ASSERT_TRUE(shell_interrupt(shell_));
}

// A page that never answers falls behind a flood at once: what it missed
// comes as pieces of up to its scrollback (half a megabyte of these rows),
// and it is given a frame of output each time it has said nothing for two
// seconds, never a whole such piece.
TEST_F(AgentBesideThePage, APageThatNeverAnswersIsGivenAFrameEachTimeItsWaitRunsOut) {
  auto page = std::make_shared<PacedPage>(PacedPage::Pace());
  ASSERT_TRUE(shell_spawn(shell_));
  ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(page)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(shell_input(shell_, "yes " + std::string(99, 'y') + "\r"));
  constexpr std::size_t kPartsOfAFrame = 64 / 4 + 1;
  ASSERT_TRUE(page->wait_for_given(4 * kPartsOfAFrame, terminal::test_support::kPatience));
  const auto waits = static_cast<std::size_t>((std::chrono::steady_clock::now() - start) / std::chrono::seconds(2));
  EXPECT_LE(page->given(), 8 + (waits + 1) * kPartsOfAFrame);
  ASSERT_TRUE(shell_interrupt(shell_));
  // A page loaded again subscribes anew, which ends the listener still
  // handing the silent page the rest of what it missed.
  ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(std::make_shared<PacedPage>(PacedPage::Pace()))));
}

// A flood comes in large pieces (a frame of output, 64 KiB), and the page's
// terminal lets a key typed meanwhile (a Ctrl+C) in only between the pieces
// it writes: they go in small parts, a few of them at a time, each cut
// between characters.
TEST_F(AgentBesideThePage, APageInAFloodHoldsAFewMillisecondsOfDrawingAtMost) {
  auto page = std::make_shared<PacedPage>(PacedPage::each_piece_takes(std::chrono::milliseconds(10)));
  ASSERT_TRUE(shell_spawn(shell_));
  ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(page)));
  ASSERT_TRUE(shell_input(shell_, "yes '构建步骤 ok 完成'\r"));
  ASSERT_TRUE(page->wait_for_given(20, terminal::test_support::kPatience));
  page->restart_count();
  ASSERT_TRUE(page->wait_for_given(page->given() + 60, terminal::test_support::kPatience));
  EXPECT_LE(page->largest_piece(), 4U * 1024);
  EXPECT_LE(page->most_unwritten_bytes(), 32U * 1024);
  EXPECT_EQ(page->cut_characters(), 0U);
  ASSERT_TRUE(shell_interrupt(shell_));
}

// A page's terminal (the tab's size and scrollback) fed all of a text: the
// screen it ends on and the rows of its shell's screen, scrollback first.
struct PageBuffer {
  std::string screen;
  std::vector<std::string> rows;
};
constexpr const char* kPageTerminal = "../frontend/node_modules/@xterm/xterm/lib/xterm.js";

std::expected<std::vector<PageBuffer>, std::string> page_buffers(const std::vector<std::string>& texts,
                                                                 const std::filesystem::path& scratch) {
  const auto list = scratch / "texts.json";
  std::ofstream(list, std::ios::binary | std::ios::trunc) << json(texts).dump();
  auto out = vorl::testing::run_to_end({"node", "terminal/testdata/page_buffers.cjs", list.string(), kPageTerminal});
  if (!out) return std::unexpected(out.error());
  std::vector<PageBuffer> buffers;
  for (const json& each : json::parse(*out)) {
    buffers.push_back({each["screen"].get<std::string>(), each["rows"].get<std::vector<std::string>>()});
  }
  return buffers;
}

bool wait_for_text(const PacedPage& page, std::string_view text) {
  const auto give_up = std::chrono::steady_clock::now() + terminal::test_support::kPatience;
  while (terminal::strip_terminal_codes(page.text()).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A page far behind a `cat` larger than its scrollback when a full-screen
// program starts, and back once the program ends: it holds what a terminal
// that was sent all of the output holds, but for the oldest rows, where the
// note of the skip (and the mark of a line it cut) stands.
TEST_F(AgentBesideThePage, APageBehindAFloodAndAFullScreenProgramKeepsTheShellsScreen) {
  if (!std::filesystem::exists(kPageTerminal)) {
    if (std::getenv("CI") != nullptr) FAIL() << "no " << kPageTerminal << " (npm ci in frontend)";
    GTEST_SKIP() << "no " << kPageTerminal;
  }
  std::string file;
  for (int n = 1; n <= 12000; ++n) file += fmt::format("L{:07} the quick brown fox jumps over the lazy dog\n", n);
  std::ofstream(work_.path() / "numbered.txt", std::ios::binary) << file;
  std::ofstream(work_.path() / "full_screen.sh", std::ios::binary)
      << "printf '\\033[?1049h\\033[H\\033[2J'\n"
         "for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do printf 'screen row %s\\n' $n; done\n"
         "printf drawn\nread -r line\nprintf '\\033[?1049l'\n";
  auto page = std::make_shared<PacedPage>(PacedPage::each_piece_takes(std::chrono::milliseconds(1)));
  page->keep_text();
  ASSERT_TRUE(shell_spawn(shell_));
  terminal::test_support::OutputWatch bare((*app_state().shell_session->lock())->subscribe_output());
  ASSERT_TRUE(shell_subscribe_output(shell_, AppHandle(page)));
  page->hold(true);
  ASSERT_TRUE(shell_input(shell_, fmt::format("clear; cd {}; cat numbered.txt; sh full_screen.sh\r", work_.path().string())));
  ASSERT_TRUE(bare.wait_for("drawn"));
  page->hold(false);
  ASSERT_TRUE(wait_for_text(*page, "drawn"));
  ASSERT_TRUE(shell_input(shell_, "q\r"));
  ASSERT_TRUE(shell_input(shell_, "echo back-$((6*7))\r"));
  ASSERT_TRUE(bare.wait_for("\nback-42\n"));
  ASSERT_TRUE(wait_for_text(*page, "\nback-42\n"));
  std::string stream;
  for (const std::string& piece : bare.raw_events()) stream += piece;
  const auto buffers = page_buffers({page->text(), stream}, work_.path());
  ASSERT_TRUE(buffers) << buffers.error();
  // The prompt after the last command may have reached one of the two and
  // not yet the other: each is held up to that command's output.
  const auto through_back = [](const std::vector<std::string>& rows) {
    const auto last = std::ranges::find(rows.rbegin(), rows.rend(), std::string("back-42"));
    return std::vector<std::string>(rows.begin(), last.base());
  };
  const std::vector<std::string> shown = through_back((*buffers)[0].rows);
  const std::vector<std::string> all = through_back((*buffers)[1].rows);
  EXPECT_EQ((*buffers)[0].screen, "normal");
  ASSERT_GT(all.size(), 5000U);
  const auto note = std::ranges::find_if(shown, [](const std::string& row) {
    return row.starts_with("[") && row.ends_with(" bytes of output skipped]");
  });
  ASSERT_NE(note, shown.end()) << "no note among the page's rows";
  const std::vector<std::string> after_note(note + 1, shown.end());
  // The rows lost beyond those of the full buffer: at most a screen, the
  // note's and those the program drew on its own screen.
  ASSERT_LE(all.size() - after_note.size(), 25U);
  const std::vector<std::string> bare_rows(all.end() - static_cast<std::ptrdiff_t>(after_note.size()), all.end());
  const auto [shown_row, bare_row] = std::ranges::mismatch(after_note, bare_rows);
  EXPECT_EQ(shown_row, after_note.end()) << "row " << (shown_row - after_note.begin()) << " of " << after_note.size()
                                         << " after the note: " << *shown_row << " where the bare terminal has "
                                         << *bare_row;
  EXPECT_NE(std::ranges::find(after_note, "L0012000 the quick brown fox jumps over the lazy dog"), after_note.end());
  ASSERT_TRUE(shell_terminate(shell_));
}

}  // namespace
}  // namespace vorl::app::commands
