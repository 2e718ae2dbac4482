// The persistent shell's hot paths beside what a user would compare them to:
// a large `cat` through the session (a subscriber draining the stream) beside
// the same `cat` on a bare pseudo-terminal read by a plain loop; a command's
// round trip beside starting `/bin/bash -c true` for it, which is what a
// one-shot command tool pays; how soon a keystroke's echo reaches the panel;
// an agent's command with a lot of output while the terminal tab is shown
// (a page that writes at a browser terminal's pace) beside the same command
// with no page at all; and output inside an escape sequence that never ends
// beside the same output alone.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands/shell/shell_commands.hpp"
#include "app/terminal/paced_page_for_tests.hpp"
#include "app/terminal/shell_session.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "base/log.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vorl::app::terminal::ShellOutput;
using vorl::app::terminal::ShellSession;
using vorl::testing::PacedPage;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kRoundTrips = 200;
constexpr int kKeystrokes = 100;
// What a terminal drawn in the page writes in a second, about.
constexpr double kPageBytesPerSecond = 20e6;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

// Printable lines of 100 bytes, `mib` MiB in all.
std::filesystem::path write_text(const vorl::testing::TempDir& dir, std::size_t mib) {
  const auto path = dir.path() / ("text-" + std::to_string(mib) + ".txt");
  std::ofstream out(path, std::ios::binary);
  std::string line(99, 'x');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  line.push_back('\n');
  for (std::size_t written = 0; written < mib * kMiB; written += line.size()) out << line;
  return path;
}

// `cat` on a pseudo-terminal of its own, read until the terminal closes.
double bare_cat_ms(const std::filesystem::path& file) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  const std::string slave = ::ptsname(master);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  std::string cat = "/bin/cat", name = file.string();
  char* argv[] = {cat.data(), name.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  ::posix_spawn(&pid, cat.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  char buffer[8192];
  while (::read(master, buffer, sizeof buffer) > 0) {
  }
  const double elapsed = ms_since(start);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return elapsed;
}

// The same through the session, with a subscriber taking every event.
double session_cat_ms(ShellSession& session, const std::filesystem::path& file) {
  auto events = session.subscribe_output();
  std::atomic<std::size_t> bytes = 0;
  std::jthread drain([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto event = events->recv_for(50ms);
      if (event && std::holds_alternative<ShellOutput>(*event)) bytes += std::get<ShellOutput>(*event).text.size();
    }
  });
  const auto start = Clock::now();
  auto result = session.execute("cat " + file.string());
  const double elapsed = ms_since(start);
  if (!result || result->exit_code != 0) std::fprintf(stderr, "cat through the session failed\n");
  return elapsed;
}

// An agent's command with the terminal tab's listener on a page that
// writes at a browser terminal's pace, or with no page.
double agent_command_ms(const std::string& command, bool page_shown) {
  namespace commands = vorl::app::commands;
  vorl::app::ShellSessionSlot slot;
  commands::ListenerTokenSlot token;
  commands::ShellContext shell{slot, token, {}};
  if (!commands::shell_spawn(shell)) return -1;
  auto session = *slot.lock();
  (void)session->execute("true");
  if (page_shown) {
    auto page = std::make_shared<PacedPage>(PacedPage::bytes_per_second(kPageBytesPerSecond));
    (void)commands::shell_subscribe_output(shell, vorl::app::AppHandle(page));
  }
  const auto start = Clock::now();
  auto result = session->execute(command);
  const double elapsed = ms_since(start);
  if (!result || result->exit_code != 0) std::fprintf(stderr, "the agent's %s failed\n", command.c_str());
  (void)commands::shell_terminate(shell);
  if (auto stored = token.lock(); *stored) (*stored)->cancel();
  return elapsed;
}

double bash_spawn_us() {
  std::string bash = "/bin/bash", flag = "-c", script = "true";
  char* argv[] = {bash.data(), flag.data(), script.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  ::posix_spawn(&pid, bash.c_str(), nullptr, nullptr, argv, environ);
  ::waitpid(pid, nullptr, 0);
  return ms_since(start) * 1000;
}

// Input to echo on the subscriber's side, one keystroke at a time at a
// typist's pace.
std::vector<double> echo_ms(ShellSession& session) {
  auto events = session.subscribe_output();
  while (events->recv_for(200ms)) {
  }
  std::vector<double> delays;
  for (int i = 0; i < kKeystrokes; ++i) {
    const auto start = Clock::now();
    (void)session.input("a");
    for (;;) {
      auto event = events->recv_for(5s);
      if (!event) break;
      if (const auto* output = std::get_if<ShellOutput>(&*event); output && output->text.find('a') != std::string::npos) {
        delays.push_back(ms_since(start));
        break;
      }
    }
    std::this_thread::sleep_for(60ms);
  }
  (void)session.interrupt();
  return delays;
}

}  // namespace

int main() {
  vorl::testing::FakeHome home;
  std::ofstream(home.path() / ".bashrc") << "";
  vorl::testing::TempDir dir;
  vorl::base::log::get(vorl::app::terminal::kPtyLogTarget)->set_level(spdlog::level::warn);
  vorl::base::log::get("vorl_agent_lib::shell_session")->set_level(spdlog::level::warn);
  auto created = ShellSession::create(dir.path());
  if (!created) {
    std::fprintf(stderr, "no session: %s\n", created.error().c_str());
    return 1;
  }
  ShellSession& session = **created;
  (void)session.execute("true");  // start-up is over

  const auto small = write_text(dir, 16);
  const auto large = write_text(dir, 64);
  const double bare = std::min(bare_cat_ms(large), bare_cat_ms(large));
  const double ours = std::min(session_cat_ms(session, large), session_cat_ms(session, large));
  const double ours_small = std::min(session_cat_ms(session, small), session_cat_ms(session, small));
  std::printf("shell_output_64mib: %.1f ms\n", ours);
  std::printf("bare_pty_64mib: %.1f ms\n", bare);
  std::printf("ratio shell_output: %.2f\n", ours / bare);
  std::printf("shell_output_per_mib_16mib: %.2f ms\n", ours_small / 16);
  std::printf("shell_output_per_mib_64mib: %.2f ms\n", ours / 64);
  std::printf("ratio shell_output_growth: %.2f\n", (ours / 64) / (ours_small / 16));

  // In turns, the quicker of two each, against the same spells of load.
  double no_page = 0, page_shown = 0;
  for (int round = 0; round < 2; ++round) {
    const double bare_round = agent_command_ms("cat " + large.string(), false);
    const double shown_round = agent_command_ms("cat " + large.string(), true);
    no_page = round == 0 ? bare_round : std::min(no_page, bare_round);
    page_shown = round == 0 ? shown_round : std::min(page_shown, shown_round);
  }
  std::printf("agent_output_64mib_no_page: %.1f ms\n", no_page);
  std::printf("agent_output_64mib_tab_shown: %.1f ms\n", page_shown);
  std::printf("ratio agent_output_tab_shown: %.2f\n", page_shown / no_page);

  // Output inside an escape sequence that never ends, the tab shown, beside
  // the same output alone.
  double plain = 0, unended = 0;
  for (int round = 0; round < 2; ++round) {
    const double plain_round = agent_command_ms("seq 1 3000000", true);
    const double unended_round = agent_command_ms("printf '\\033['; seq 1 3000000", true);
    plain = round == 0 ? plain_round : std::min(plain, plain_round);
    unended = round == 0 ? unended_round : std::min(unended, unended_round);
  }
  std::printf("seq_3m_tab_shown: %.1f ms\n", plain);
  std::printf("seq_3m_in_an_unended_csi_tab_shown: %.1f ms\n", unended);
  std::printf("ratio unended_csi: %.2f\n", unended / plain);

  std::vector<double> round_trips, spawns;
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = Clock::now();
    (void)session.execute("true");
    round_trips.push_back(ms_since(start) * 1000);
    spawns.push_back(bash_spawn_us());
  }
  std::printf("shell_roundtrip_median: %.0f us\n", median(round_trips));
  std::printf("bash_spawn_median: %.0f us\n", median(spawns));
  std::printf("ratio shell_roundtrip: %.2f\n", median(round_trips) / median(spawns));

  const auto delays = echo_ms(session);
  if (!delays.empty()) {
    std::printf("keystroke_echo_median: %.2f ms\n", median(delays));
    std::printf("keystroke_echo_p99: %.2f ms\n", percentile(delays, 0.99));
  }
  return 0;
}
