// session_fork (the current branch continues in a new file) and
// session_fork_at (the conversation as it stood just before an entry does).
#include "app/commands/args.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "core/session/fork.hpp"
#include "core/session/manager.hpp"

namespace vorl::app::commands {
namespace {

// Forks at the current leaf, so the whole branch carries over. The agent already holds that
// conversation, which is why its messages are not synced here, unlike in session_fork_at.
CommandResult session_fork(const AppState& state, const AppHandle& app) {
  session_logger()->info("[session_fork] Creating fork");
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  auto manager = state.session_manager->lock();
  if (!*manager) return std::unexpected(std::string(kSessionManagerOrSessionMissing));
  // Copies the leaf id out in one statement, so the tree is no longer being read when fork_session
  // works on the same manager.
  const std::optional<std::string> leaf = (*manager)->read()->tree.current_leaf_id;
  // A session without a leaf has no branch to continue and gets the same error as a missing
  // manager.
  if (!leaf) return std::unexpected(std::string(kSessionManagerOrSessionMissing));
  auto forked = core::session::fork_session(**manager, *leaf, core::session::current_folder_text());
  if (!forked) return std::unexpected(forked.error().to_string());
  const std::string path = session_path_text(*forked);
  session_logger()->info("[session_fork] Switched to new session file: {}", path);
  return nlohmann::json(path);
}

// The fork ends before entry_id, so the agent would hold too many messages afterwards; they are
// replaced with those of the new branch.
CommandResult session_fork_at(const AppState& state, const AppHandle& app, const std::string& entry_id) {
  session_logger()->info("[session_fork_at] Forking at entry: {}", short_id(entry_id));
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  std::string path;
  std::vector<llm::Message> messages;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    auto forked = core::session::fork_and_truncate(**manager, entry_id, core::session::current_folder_text());
    if (!forked) return std::unexpected(forked.error().to_string());
    path = session_path_text(*forked);
    // Read under the same lock as the fork, so the messages belong to the branch just made. The
    // agent is updated only after the lock is released.
    messages = current_branch_messages(**manager);
  }
  sync_agent_messages(state, std::move(messages), "[session_fork_at] Synced {} messages to agent");
  session_logger()->info("[session_fork_at] Forked to new session: {}", path);
  return nlohmann::json(path);
}

}  // namespace

CommandResult session_fork_command(const CommandInput& in) { return session_fork(app_state(), in.app); }

CommandResult session_fork_at_command(const CommandInput& in) {
  auto entry_id = read_text(in, "entryId");
  // A missing or unreadable entryId is answered before the chat is held or anything is forked.
  if (!entry_id) return std::unexpected(entry_id.error());
  return session_fork_at(app_state(), in.app, *entry_id);
}

}  // namespace vorl::app::commands
