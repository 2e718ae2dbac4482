// Benchmark support: a long conversation written as a session file (user
// questions, answers with a tool call, tool results, about 500 bytes an
// entry) and opened as the current session of a manager, and best-of timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/session/manager.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/session_header.hpp"
#include "core/session/session_store.hpp"

namespace vorl::core::session::bench {

// The shortest of `rounds` runs of `work`, in seconds.
inline double best_seconds(int rounds, const std::function<void()>& work) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

inline std::string prose(std::size_t bytes, unsigned seed) {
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

inline llm::ContentBlock text(std::string value) {
  return llm::ContentBlock::Text{std::move(value), std::nullopt};
}

// A conversation of user questions, answers with a tool call, and tool results.
inline SessionEntry make_entry(int i, const std::string& id, const std::string& parent) {
  const auto time = base::UtcTime{std::chrono::seconds(1'700'000'000) +
                                        std::chrono::milliseconds(i)};
  MessageEntry entry;
  entry.id = id;
  if (!parent.empty()) entry.parent_id = parent;
  entry.timestamp = time;
  const auto seed = static_cast<unsigned>(i);
  switch (i % 3) {
    case 0: entry.message = agent::UserMessageData{{text(prose(210, seed))}, time}; break;
    case 1: {
      llm::ContentBlock::ToolCall call;
      call.id = "call_" + id.substr(0, 8);
      call.name = "bash";
      call.arguments = {{"command", "grep -rn parent_id core/session | head -20"}, {"timeout", 30}};
      entry.message = agent::AssistantMessageData{
          {text(prose(110, seed)), call}, time, std::string("deepseek"), std::string("deepseek-chat")};
      break;
    }
    default:
      entry.message = agent::ToolResultMessageData{
          "call_" + parent.substr(0, 8), "bash", {text(prose(230, seed))}, false, time};
  }
  return entry;
}

inline std::filesystem::path write_session(const std::filesystem::path& path, int count) {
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

// The file opened as the session of a new manager whose new files go to `sessions`.
inline std::unique_ptr<SessionManager> load_session_manager(const std::filesystem::path& path,
                                                            const std::filesystem::path& sessions) {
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

}  // namespace vorl::core::session::bench
