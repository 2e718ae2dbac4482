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
#include "core/session/records/entry_write.hpp"
#include "core/session/load.hpp"
#include "core/session/manager.hpp"
#include "core/session/records/session_header.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorl::core::session;
using Clock = std::chrono::steady_clock;

constexpr int kBigEntries = 100'000;
constexpr int kSmallEntries = 100;
constexpr int kAppends = 500;
constexpr int kRounds = 3;

double seconds_of(const std::function<void()>& work) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string prose(std::size_t bytes, unsigned seed) {
  static const char* const kWords[] = {"session", "entry", "parent", "tree", "the", "file",
                                       "compile", "error", "fixed", "über", "测试", "value",
                                       "path", "\"quoted\"", "line\n", "tab\t"};
  std::string out;
  while (out.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    out += kWords[(seed >> 16) % 16];
    out += ' ';
  }
  return out;
}

vorl::llm::ContentBlock text(std::string value) {
  return vorl::llm::ContentBlock::Text{std::move(value), std::nullopt};
}

// A conversation of user questions, answers with a tool call, and tool results.
SessionEntry make_entry(int i, const std::string& id, const std::string& parent) {
  const auto time = vorl::base::UtcTime{std::chrono::seconds(1'700'000'000) +
                                        std::chrono::milliseconds(i)};
  MessageEntry entry;
  entry.id = id;
  if (!parent.empty()) entry.parent_id = parent;
  entry.timestamp = time;
  const auto seed = static_cast<unsigned>(i);
  switch (i % 3) {
    case 0: entry.message = vorl::agent::UserMessageData{{text(prose(210, seed))}, time}; break;
    case 1: {
      vorl::llm::ContentBlock::ToolCall call;
      call.id = "call_" + id.substr(0, 8);
      call.name = "bash";
      call.arguments = {{"command", "grep -rn parent_id core/session | head -20"}, {"timeout", 30}};
      entry.message = vorl::agent::AssistantMessageData{
          {text(prose(110, seed)), call}, time, std::string("deepseek"), std::string("deepseek-chat")};
      break;
    }
    default:
      entry.message = vorl::agent::ToolResultMessageData{
          "call_" + parent.substr(0, 8), "bash", {text(prose(230, seed))}, false, time};
  }
  return entry;
}

fs::path write_session(const fs::path& path, int count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  SessionHeader header;
  header.id = new_uuid_v4();
  header.timestamp = "2024-05-01T12:30:45+00:00";
  header.cwd = "/srv/app";
  out << write_session_header_json(header) << '\n';
  std::string parent;
  for (int i = 0; i < count; ++i) {
    const std::string id = new_uuid_v4();
    out << write_session_entry_json(make_entry(i, id, parent)) << '\n';
    parent = id;
  }
  return path;
}

std::unique_ptr<SessionManager> load(const fs::path& path, const fs::path& sessions) {
  ManagerOptions options;
  options.sessions_dir = sessions;
  auto manager = std::move(*create_session_manager(options));
  auto opened = open_session_file_with_entries(path);
  if (!opened) {
    std::fprintf(stderr, "load failed: %s\n", opened.error().to_string().c_str());
    std::exit(1);
  }
  manager->load_session_tree(std::move(opened->entries), std::move(opened->file));
  return manager;
}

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
  for (const fs::path& path : paths) managers.push_back(load(path, sessions));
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
    auto manager = load(big, dir.path() / "sessions");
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
