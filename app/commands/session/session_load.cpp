// session_load (a stored file becomes the open session) and session_save
// (a snapshot of the open tree as one JSON array).
#include <algorithm>
#include <filesystem>

#include "app/commands/args.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "base/files.hpp"
#include "base/log_forms.hpp"
#include "core/config/core_error.hpp"
#include "core/config/identity.hpp"
#include "core/config/paths.hpp"
#include "core/session/manager.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/session_store.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using core::config::CoreError;
using core::session::SessionEntry;

// The file holds at least one byte (an error reading its size counts as yes).
bool holds_bytes(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return false;
  return fs::file_size(path, error) > 0 || error;
}

// The file as a session to open. A missing or empty path is an empty session
// bound to it, whose first write starts the file with a header. An existing
// file whose first line is no header is refused: the session's lines would be
// appended to someone else's file.
std::expected<core::session::OpenedSessionFile, std::string> open_for_load(const fs::path& path) {
  auto header = core::session::read_session_header(path);
  if (!header) return std::unexpected(header.error().to_string());
  const bool started = holds_bytes(path);
  if (!*header && started) {
    return std::unexpected(
        CoreError::session(fmt::format("Not a session file: {}", session_path_text(path))).to_string());
  }
  auto opened = core::session::open_session_file_with_entries(path);
  if (!opened) return std::unexpected(opened.error().to_string());
  if (!started) opened->file.written = false;
  return std::move(*opened);
}

CommandResult session_load(const AppState& state, const AppHandle& app, const std::string& path_text) {
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  auto opened = open_for_load(fs::path(path_text));
  if (!opened) return std::unexpected(std::move(opened).error());
  auto loaded = open_in_manager(state, std::move(*opened), &current_branch_messages,
                                "Synced {} messages to agent state after load (including last message)");
  if (!loaded) return std::unexpected(std::move(loaded).error());
  return nlohmann::json("Loaded session from: " + path_text);
}

// The manager's label as one folder name; "unnamed" for none, and for one
// that would reach outside the sessions folder.
std::string label_folder(const std::optional<std::string>& label) {
  if (!label) return "unnamed";
  if (core::config::is_safe_identity_name(*label)) return *label;
  session_logger()->warn("[session_save] Session name {} cannot name a folder, saving under unnamed", base::debug_quoted(*label));
  return "unnamed";
}

CommandResult session_save(const AppState& state) {
  auto manager = state.session_manager->lock();
  if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
  const fs::path folder = core::config::sessions_dir() / label_folder((*manager)->name());
  if (auto made = base::create_private_dirs(folder); !made) return std::unexpected(CoreError::io(made.error()).to_string());
  const fs::path file = folder / "session.json";
  // The tree stays read-locked until the snapshot is on disk, so no entry
  // lands between the copy and the write.
  auto open = (*manager)->read();
  std::vector<SessionEntry> entries;
  entries.reserve(open->tree.entries.size());
  for (const auto& [id, entry] : open->tree.entries) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), listed_before);
  const std::string text = core::session::write_session_entries_pretty(entries);
  if (auto written = base::write_file_atomic(file, text); !written) {
    return std::unexpected(CoreError::io(written.error()).to_string());
  }
  return nlohmann::json(session_path_text(file));
}

}  // namespace

CommandResult session_load_command(const CommandInput& in) {
  auto path = read_text(in, "path");
  if (!path) return std::unexpected(path.error());
  return session_load(app_state(), in.app, *path);
}

CommandResult session_save_command(const CommandInput&) { return session_save(app_state()); }

}  // namespace vorl::app::commands
