// The session list over 500 stored sessions of about 200 MB in nested
// folders, beside one pass that reads every line of the same files and
// parses it with nlohmann::json::parse.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/commands/session/session_commands.hpp"
#include "base/log.hpp"
#include "core/config/paths.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorl::core::session;
using namespace vorl::core::session::fixtures;

// Fills the sessions folder with generated files once, then times session_list_command against a
// plain parse of every line in the same files. Each timed pass leaves its count in a variable of
// main. The times are printed only if both counts match what was written, so a pass that missed
// files cannot show a good figure.
constexpr int kFiles = 500;
constexpr int kEntriesPerFile = 500;
constexpr std::size_t kTextBytes = 620;  // about 400 kB a file, 200 MB in all

// One file's lines after its header: alternating questions and answers.
std::string entry_lines() {
  std::string lines;
  const std::string text(kTextBytes, 'x');
  std::string parent = "e0";
  for (int i = 0; i < kEntriesPerFile; ++i) {
    const std::string id = "e" + std::to_string(i + 1);
    // Each entry names the one before it as its parent, so the entries e1 to e500 form one chain
    // without branches.
    const SessionEntry entry = i % 2 == 0 ? user_entry(id, parent.c_str(), i, text)
                                          : assistant_entry(id, parent.c_str(), i, {text_block(text)});
    lines += write_session_entry_json(entry) + "\n";
    parent = id;
  }
  return lines;
}

std::uint64_t write_sessions(const fs::path& root) {
  // Built once and shared by all files; only the header differs, which gives each file its own
  // session id.
  const std::string lines = entry_lines();
  std::uint64_t bytes = 0;
  for (int i = 0; i < kFiles; ++i) {
    // The remainders by 10 and 3 combine to 30 different folders of 16 or 17 files each. File 13,
    // for example, lands in "--project-3--/part1".
    const fs::path dir = root / ("--project-" + std::to_string(i % 10) + "--") / ("part" + std::to_string(i % 3));
    fs::create_directories(dir);
    const nlohmann::json header = {{"type", "session"}, {"version", 1}, {"id", "session-" + std::to_string(i)},
                                   {"timestamp", "2025-01-01T00:00:00+00:00"}, {"cwd", "/w"}};
    const std::string content = header.dump() + "\n" + lines;
    std::ofstream(dir / ("s" + std::to_string(i) + ".jsonl"), std::ios::binary) << content;
    bytes += content.size();
  }
  return bytes;
}

std::size_t parse_every_line(const fs::path& root) {
  std::size_t parsed = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || item.path().extension() != ".jsonl") continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::string line;
    // The header line counts as well. A malformed line makes parse throw, which ends the benchmark
    // instead of lowering the count.
    while (std::getline(in, line))
      if (!line.empty() && nlohmann::json::parse(line).is_object()) ++parsed;
  }
  return parsed;
}

}  // namespace

int main() {
  // Keeps messages below warning level of this logger out of the timed work and the output.
  vorl::base::log::get("vorl_agent_lib::commands::session")->set_level(spdlog::level::warn);
  vorl::testing::FakeHome home;
  const std::uint64_t bytes = write_sessions(vorl::core::config::sessions_dir());
  const nlohmann::json args = nlohmann::json::object();
  const vorl::app::AppHandle app;
  const vorl::app::commands::CommandInput input{"session_list", args, app};
  std::size_t rows = 0;
  std::size_t lines = 0;
  const auto times = vorl::testing::best_in_turns(
      [&] {
        auto reply = vorl::app::commands::session_list_command(input);
        // A failed command counts as 0 rows and so fails the check below. Parsing the reply
        // happens inside the timed function and is part of the session_list figure.
        rows = reply ? nlohmann::json::parse(vorl::app::commands::value_text(*reply)).size() : 0;
      },
      [&] { lines = parse_every_line(vorl::core::config::sessions_dir()); }, &vorl::testing::nothing_to_prepare, 3);
  // Each file has 500 entries and a header, so 500 * 501 = 250,500 lines are expected.
  if (rows != kFiles || lines != static_cast<std::size_t>(kFiles) * (kEntriesPerFile + 1)) {
    std::fprintf(stderr, "miscounted: %zu rows, %zu lines\n", rows, lines);
    return 1;
  }
  std::printf("session_list data: %.1f MB\n", static_cast<double>(bytes) / 1e6);
  std::printf("session_list: %.3f s\n", times.ours);
  std::printf("parse every line: %.3f s\n", times.reference);
  // Below 1 the list is faster than parsing every line.
  std::printf("ratio session_list: %.3f\n", times.ours / times.reference);
  return 0;
}
