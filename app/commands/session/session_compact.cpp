// session_compact (the current branch compacted now, whatever its size) and
// export_session (the current branch as one HTML page in the export folder).
#include <chrono>
#include <ctime>
#include <filesystem>

#include <fmt/chrono.h>

#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "base/cancel.hpp"
#include "base/files.hpp"
#include "core/config/paths.hpp"
#include "core/session/export/session_export.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/compaction.hpp"
#include "core/session/summaries/memory_save.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The memory_saved text, whatever the interface language.
constexpr const char* kMemorySaved = "记忆已保存";

// Handles the outcomes of the merge on its own, without a return value: a failure is only logged,
// so the compaction that has already succeeded still answers normally. A save is also announced
// with the memory_saved event, while a text of nothing but duplicates is logged without one.
void merge_memory(const AppHandle& app, const std::string& memory) {
  auto merged = core::session::merge_memory_sections(memory);
  if (!merged) {
    session_logger()->warn("[Memory] Failed to save: {}", merged.error().to_string());
  } else if (merged->saved) {
    session_logger()->info("[Memory] Saved to MEMORY.md");
    app.emit("memory_saved", json{{"message", kMemorySaved}});
  } else if (merged->all_duplicates) {
    session_logger()->info("[Memory] Skipped duplicate memory");
  }
}

// Holds the chat until it returns, compacts under the manager's lock, and brings memory, agent and
// listeners up to date once that lock is released. An error before that point leaves the agent's
// messages as they were and emits nothing.
CommandResult session_compact(const AppState& state, const AppHandle& app) {
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  core::config::CompactionSettings settings;
  // Copies the settings out, so their lock is gone before the compaction starts. With no settings
  // loaded, the default CompactionSettings apply.
  if (const std::optional<core::config::Settings> loaded = *state.settings->lock()) settings = loaded->compaction;
  std::optional<core::session::CompactionResult> result;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    // The token is fresh and not shared with any other code here, so this command offers no way to
    // cancel the compaction.
    auto compacted = core::session::compact(**manager, true, settings, base::CancelToken());
    if (!compacted) return std::unexpected(compacted.error().to_string());
    result = std::move(*compacted);
  }
  // No result counts as success: the agent is not synced and no compact_complete goes out.
  if (!result) return json("No compaction needed");
  if (!result->long_term_memory.empty()) merge_memory(app, result->long_term_memory);
  // Only the messages are moved out of the result; the counts read below stay valid.
  sync_agent_messages(state, std::move(result->messages), "Synced {} messages to agent state after compaction");
  app.emit("compact_complete", json{{"entries_removed", result->entries_removed},
                                    {"tokens_saved", result->tokens_saved},
                                    {"tokens_before", result->tokens_before},
                                    {"tokens_after", result->tokens_after}});
  return json(fmt::format("Compacted: {} entries removed, {} tokens saved ({} -> {})", result->entries_removed,
                          result->tokens_saved, result->tokens_before, result->tokens_after));
}

// The session id as one file-name part: its first 8 characters, each
// outside [A-Za-z0-9-] as "_" (a header's id is data from the file).
std::string id_for_file_name(std::string_view id) {
  std::string part = short_id(id);
  for (char& c : part) {
    // Spelled-out ASCII ranges do not depend on the locale. A slash or dot cannot get through:
    // "a/b.c-12" becomes "a_b_c-12".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) c = '_';
  }
  return part;
}

// Gives local time in a form like 2025-03-04_09-05-07: no colons or spaces, and zero-padded from
// the year down, so names with the same id part sort by time.
std::string local_time_for_file_name() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // localtime_r fills the caller's own buffer, whereas localtime would share one between threads.
  localtime_r(&now, &local);
  return fmt::format("{:%Y-%m-%d_%H-%M-%S}", local);
}

CommandResult export_session(const AppState& state) {
  fs::path output;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string("No session to export"));
    const fs::path folder = core::config::export_dir();
    // The folder must exist before the export below can write into it.
    if (auto made = base::create_private_dirs(folder); !made) {
      return std::unexpected("Failed to create export directory: " + made.error().code.message());
    }
    output = folder / fmt::format("session_{}_{}.html", id_for_file_name((*manager)->session_id()),
                                  local_time_for_file_name());
  }
  // The lock was released after the name was built, so the manager may have changed and is checked
  // for null again.
  auto manager = state.session_manager->lock();
  if (!*manager) return std::unexpected(std::string("No session to export"));
  if (auto exported = core::session::export_session_to_file(**manager, output); !exported) {
    return std::unexpected("Failed to export session: " + exported.error().to_string());
  }
  return json(session_path_text(output));
}

}  // namespace

CommandResult session_compact_command(const CommandInput& in) { return session_compact(app_state(), in.app); }
CommandResult export_session_command(const CommandInput&) { return export_session(app_state()); }

}  // namespace vorl::app::commands
