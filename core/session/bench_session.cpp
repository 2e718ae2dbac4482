// Loading a 100,000-entry session file into the entry tree, beside `wc -l`
// and a bare line-by-line nlohmann::json::parse of the same file, and the
// cost of one append at entry 100 and at entry 100,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/session/bench_session_fixture.hpp"
#include "core/session/load.hpp"
#include "core/session/manager.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorl::core::session;
using namespace vorl::core::session::bench;
using Clock = std::chrono::steady_clock;

constexpr int kBigEntries = 100'000;
constexpr int kSmallEntries = 100;
constexpr int kAppends = 500;
constexpr int kRounds = 3;

double seconds_of(const std::function<void()>& work) { return best_seconds(kRounds, work); }

double bare_parse(const fs::path& path) {
  std::size_t parsed = 0;
  const double time = seconds_of([&] {
    const std::string content = *vorl::base::read_file(path);
    std::string_view rest = content;
    parsed = 0;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.empty()) continue;
      const nlohmann::json value = nlohmann::json::parse(line);
      parsed += value.is_object() ? 1 : 0;
    }
  });
  if (parsed != static_cast<std::size_t>(kBigEntries) + 1) std::fprintf(stderr, "bare parse miscounted\n");
  return time;
}

double wc_lines(const fs::path& path) {
  const std::string command = "wc -l '" + path.string() + "' > /dev/null";
  return seconds_of([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "wc failed\n");
  });
}

// Seconds per append for sessions that already hold each file's entries;
// the sessions take turns so that a busy machine slows both alike.
std::vector<double> append_costs(const std::vector<fs::path>& paths, const fs::path& sessions) {
  std::vector<std::unique_ptr<SessionManager>> managers;
  for (const fs::path& path : paths) managers.push_back(load_session_manager(path, sessions));
  vorl::llm::Message message;
  message.role = vorl::llm::Role::User;
  message.content.push_back(text(prose(250, 7)));
  std::vector<double> best(paths.size(), 1e300);
  for (int round = 0; round < 2 * kRounds; ++round) {
    for (std::size_t m = 0; m < managers.size(); ++m) {
      const auto start = Clock::now();
      for (int i = 0; i < kAppends; ++i)
        if (!managers[m]->append_entry(message)) std::fprintf(stderr, "append failed\n");
      const double each = std::chrono::duration<double>(Clock::now() - start).count() / kAppends;
      best[m] = std::min(best[m], each);
    }
  }
  return best;
}

}  // namespace

int main() {
  // One INFO line per loaded entry would measure the console, not the load.
  vorl::base::log::get("vorl_ai_core::session::manager")->set_level(spdlog::level::warn);
  vorl::testing::TempDir dir;
  const fs::path big = write_session(dir.path() / "big.jsonl", kBigEntries);
  const fs::path small = write_session(dir.path() / "small.jsonl", kSmallEntries);
  const auto size = fs::file_size(big);

  // Each loaded tree is dropped outside the timed part, as the bare parse
  // drops each value inside it: that favours neither side much.
  std::size_t loaded_entries = 0;
  double ours = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    auto manager = load_session_manager(big, dir.path() / "sessions");
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    loaded_entries = manager->read()->tree.entries.size();
  }
  if (loaded_entries != static_cast<std::size_t>(kBigEntries)) std::fprintf(stderr, "load miscounted\n");
  const double read_only = seconds_of([&] {
    if (!open_session_file_with_entries(big)) std::fprintf(stderr, "read failed\n");
  });
  double build_only = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    auto opened = open_session_file_with_entries(big);
    const auto start = Clock::now();
    LoadedTree tree = build_entry_tree(std::move(opened->entries));
    build_only = std::min(build_only, std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double reference = bare_parse(big);
  const double wc = wc_lines(big);

  // Appends go to copies, so each measurement starts from the same file.
  fs::copy_file(big, dir.path() / "big-append.jsonl");
  fs::copy_file(small, dir.path() / "small-append.jsonl");
  const auto appends = append_costs({dir.path() / "small-append.jsonl", dir.path() / "big-append.jsonl"},
                                    dir.path() / "sessions");
  const double append_small = appends[0];
  const double append_big = appends[1];

  std::printf("session_file_size: %.1f MB\n", static_cast<double>(size) / 1e6);
  std::printf("session_file_entries: %d entries\n", kBigEntries);
  std::printf("load_into_tree: %.1f ms\n", ours * 1e3);
  std::printf("read_entries_only: %.1f ms\n", read_only * 1e3);
  std::printf("build_tree_only: %.1f ms\n", build_only * 1e3);
  std::printf("bare_nlohmann_parse: %.1f ms\n", reference * 1e3);
  std::printf("wc_l: %.1f ms\n", wc * 1e3);
  std::printf("load_throughput: %.1f MB/s\n", static_cast<double>(size) / 1e6 / ours);
  std::printf("append_at_entry_100: %.1f us\n", append_small * 1e6);
  std::printf("append_at_entry_100000: %.1f us\n", append_big * 1e6);
  std::printf("ratio load_vs_bare_parse: %.3f\n", ours / reference);
  std::printf("ratio load_vs_wc_l: %.3f\n", ours / wc);
  std::printf("ratio append_100000_vs_100: %.3f\n", append_big / append_small);
  return 0;
}
