// session_resume: the session whose header carries the latest start time,
// whatever working folder it was made for, becomes the open one.
#include <filesystem>
#include <optional>

#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/config/core_error.hpp"
#include "core/config/session_files.hpp"
#include "core/session/manager.hpp"
#include "core/session/records/render.hpp"
#include "core/session/session_store.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using core::session::SessionManager;

// Finds the stored session that started last and makes it the open one. session_resume first takes
// the hold on the chat, then lets find_most_recent_session read the header of each file found, and
// only the chosen file is opened with its entries. These go to open_in_manager together with
// resumed_messages, the callback that picks a leaf and collects the messages leading to it for the
// agent. A file with an unusable header is logged and skipped, while a failed directory walk ends
// the command with an error.
std::shared_ptr<spdlog::logger> find_logger() { return base::log::get("vorl_ai_core::session::manager"); }

// The best file so far in the search, with its start time already parsed so that each comparison
// works on times.
struct Candidate {
  fs::path path;
  base::UtcTime started;
};

// None when no file qualifies; the walk's error text when it fails.
std::expected<std::optional<fs::path>, std::string> find_most_recent_session(const AppState& state) {
  const auto log = find_logger();
  const fs::path dir = identity_sessions_dir(state);
  std::error_code error;
  // The overload with an error code does not throw. A directory that cannot be checked is treated
  // like a missing one, so the search reports no session and not an error.
  if (!fs::exists(dir, error) || error) {
    log->info("[FIND_SESSION] Session directory does not exist: {}", session_path_text(dir));
    return std::nullopt;
  }
  std::vector<fs::path> files;
  if (auto found = core::config::find_session_files(dir, files); !found) {
    return std::unexpected(core::config::CoreError::io(found.error()).to_string());
  }
  log->info("[FIND_SESSION] Found {} potential session files", files.size());
  std::optional<Candidate> best;
  for (const fs::path& file : files) {
    const std::string path = session_path_text(file);
    log->info("[FIND_SESSION] Checking file: {}", path);
    // The result has two layers: an error when the header could not be read, and an empty value
    // when the file was read but holds no header. Both skip just this file.
    auto header = core::session::read_session_header(file);
    if (!header) {
      log->warn("[FIND_SESSION] Failed to load header from {}: {}", path, header.error().to_string());
      continue;
    }
    if (!*header) {
      log->warn("[FIND_SESSION] No header found in {}", path);
      continue;
    }
    // Times are compared after parsing because RFC 3339 text need not sort by time: 10:00+02:00 is
    // 08:00 UTC and so earlier than 09:00Z, although its text sorts later.
    auto started = base::parse_rfc3339((*header)->timestamp);
    if (!started) {
      log->warn("[FIND_SESSION] Failed to parse timestamp '{}' in {}: {}", (*header)->timestamp, path,
                base::time_parse_error_text(started.error()));
      continue;
    }
    log->info("[FIND_SESSION] File: {}, session_id: {}, timestamp: {}", session_path_text(file.filename()),
              (*header)->id, session_time_text(*started));
    // The comparison is strict, so of two sessions with the same start time the one listed first
    // in `files` is kept.
    if (!best || *started > best->started) best = Candidate{file, *started};
  }
  if (!best) {
    log->info("[FIND_SESSION] No valid session found");
    return std::nullopt;
  }
  log->info("[FIND_SESSION] Selected most recent session: {} (timestamp: {})", session_path_text(best->path),
            session_time_text(best->started));
  return best->path;
}

// The current leaf when the tree holds it, else the first leaf there is.
std::optional<std::string> resume_leaf(const core::session::EntryTree& tree) {
  // The recorded leaf is checked against the entries because a file can name one that it does not
  // hold.
  if (tree.current_leaf_id && tree.entries.contains(*tree.current_leaf_id)) return tree.current_leaf_id;
  if (tree.current_leaf_id) {
    session_logger()->warn("[session_resume] current_leaf_id {} not in entries, trying first leaf",
                           *tree.current_leaf_id);
  }
  const std::vector<std::string> leaves = core::session::find_leaf_ids(tree);
  // A tree without leaves gives no starting point, and resumed_messages then yields an empty list.
  if (leaves.empty()) return std::nullopt;
  return leaves.front();
}

// Builds the short form of a message for the debug log: up to 50 characters of a text and 8 of a
// tool call id. Empty texts and other block kinds add nothing, so the result can be empty.
std::string describe_for_log(const llm::Message& message) {
  std::string content;
  for (const llm::ContentBlock& block : message.content) {
    if (const auto* text = block.get_if<llm::ContentBlock::Text>()) {
      if (!text->text.empty()) content += fmt::format("Text({}) ", base::first_chars(text->text, 50));
    } else if (block.is<llm::ContentBlock::Thinking>()) {
      content += "Thinking ";
    } else if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) {
      content += fmt::format("ToolCall({}:{}) ", call->name, base::first_chars(call->id, 8));
    }
  }
  return content;
}

// Passed as a callback that can return only messages, so it has no way to report a failure.
// Without a leaf, or when the path to it cannot be read, it logs a warning and returns an empty
// list.
std::vector<llm::Message> resumed_messages(const SessionManager& manager) {
  const auto log = session_logger();
  const std::optional<std::string> leaf = resume_leaf(manager.current_session_info());
  if (!leaf) {
    log->warn("[session_resume] No valid leaf_id found");
    return {};
  }
  log->info("[session_resume] Using leaf_id: {}", *leaf);
  auto messages = manager.get_messages_to_leaf(*leaf);
  if (!messages) {
    log->warn("[session_resume] navigate_to failed, returning empty messages");
    return {};
  }
  log->info("[session_resume] get_messages_to_leaf returned {} messages (including last message)", messages->size());
  // Checked once up front so that the role and content texts are not built when debug logging is
  // off.
  if (log->should_log(spdlog::level::debug)) {
    for (std::size_t i = 0; i < messages->size(); ++i) {
      std::string role;
      core::session::fmt_role((*messages)[i].role, role);
      log->debug("[session_resume] Message[{}]: role={}, content={}", i, role, describe_for_log((*messages)[i]));
    }
  }
  // The list sits inside the expected value, so it has to be moved out explicitly; returning it
  // plainly would copy every message.
  return std::move(*messages);
}

CommandResult session_resume(const AppState& state, const AppHandle& app) {
  const auto log = session_logger();
  // Taken before the search and kept in scope until the function returns, so choosing the file,
  // loading it and updating the agent all happen under it. If it is refused, nothing is looked up.
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  auto found = find_most_recent_session(state);
  if (!found) return std::unexpected(std::move(found).error());
  // Finding no session is a normal outcome of the search, but for the command it is an error with
  // its own text.
  if (!*found) return std::unexpected(std::string("No recent session found"));
  // A reference into `found`, which must stay unchanged because the path is used again in the
  // reply.
  const fs::path& path = **found;
  auto opened = core::session::open_session_file_with_entries(path);
  if (!opened) return std::unexpected(opened.error().to_string());
  log->info("[session_resume] Loaded {} entries from session file", opened->entries.size());
  for (std::size_t i = 0; i < opened->entries.size(); ++i) {
    log->debug("[session_resume] Entry[{}]: id={}, type={}", i, opened->entries[i].id(),
               core::session::entry_kind_name(opened->entries[i].kind()));
  }
  // The opened file is moved away here, so its entries have to be logged before this call.
  auto loaded = open_in_manager(state, std::move(*opened), &resumed_messages,
                                "[session_resume] Synced {} messages to agent state");
  if (!loaded) return std::unexpected(std::move(loaded).error());
  return nlohmann::json("Resumed session: " + session_path_text(path));
}

}  // namespace

CommandResult session_resume_command(const CommandInput& in) { return session_resume(app_state(), in.app); }

}  // namespace vorl::app::commands
