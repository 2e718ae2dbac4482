// The hold, the agent sync and the text forms of the session commands.
#include "app/commands/session/session_common.hpp"

#include <fmt/format.h>

#include "agent/agent.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/config/home.hpp"
#include "core/session/manager.hpp"
#include "core/session/session_store.hpp"

namespace vorl::app::commands {

std::shared_ptr<spdlog::logger> session_logger() { return base::log::get("vorl_agent_lib::commands::session"); }

std::expected<chat::ChatHold, std::string> hold_chat_for_session_change(const AppState& state, const AppHandle& app) {
  auto hold = chat::try_hold_chat(state, app);
  if (!hold) return std::unexpected(std::string(kAgentBusy));
  // The hold is moved out to the caller, and the chat stays held for as long as the caller keeps
  // it.
  return std::move(*hold);
}

void sync_agent_messages(const AppState& state, std::vector<llm::Message> messages, std::string_view log_format) {
  // Copies the pointer out and releases the field at the end of the statement, so the agent is
  // changed without the field being locked.
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return;
  // Counted before the move below, which leaves the vector's contents unspecified.
  const std::size_t count = messages.size();
  agent->replace_messages(std::move(messages));
  session_logger()->info(fmt::runtime(log_format), count);
}

std::expected<void, std::string> open_in_manager(
    const AppState& state, core::session::OpenedSessionFile opened,
    const std::function<std::vector<llm::Message>(const core::session::SessionManager&)>& branch,
    std::string_view log_format) {
  std::vector<llm::Message> messages;
  {
    // The inner block ends the lock before the agent is touched, so the two fields are never
    // locked together here. Without a manager nothing has been changed yet.
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    (*manager)->load_session_tree(std::move(opened.entries), std::move(opened.file));
    // Read under the same lock as the load, so the messages belong to the tree that was just
    // loaded.
    messages = branch(**manager);
  }
  sync_agent_messages(state, std::move(messages), log_format);
  return {};
}

std::vector<llm::Message> current_branch_messages(const core::session::SessionManager& manager) {
  const std::optional<std::string> leaf = manager.read()->tree.current_leaf_id;
  if (!leaf) return {};
  auto messages = manager.get_messages_to_leaf(*leaf);
  if (!messages) return {};
  return std::move(*messages);
}

bool listed_before(const core::session::SessionEntry& a, const core::session::SessionEntry& b) {
  // Entries with equal times fall through to the id, which gives sorting a strict order.
  if (a.timestamp() != b.timestamp()) return a.timestamp() < b.timestamp();
  return a.id() < b.id();
}

std::string session_time_text(base::UtcTime time) { return base::format_utc_offset_timestamp(time); }

std::string session_path_text(const std::filesystem::path& path) { return base::to_valid_utf8(path.native()); }

std::string short_id(std::string_view id) { return std::string(base::first_chars(id, 8)); }

JsonText ordered_reply(const nlohmann::ordered_json& value) {
  // An indent of -1 gives one compact line. The replace handler keeps dump from throwing on
  // invalid UTF-8.
  return JsonText{value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

std::filesystem::path identity_sessions_dir(const AppState& state) {
  // Copied out so that the field is not locked during the home folder lookup.
  const std::string identity = *state.identity->lock();
  const std::filesystem::path home = core::config::find_home_dir().value_or(".");
  return home / ".dazeruvuv" / "agent" / identity / "sessions";
}

}  // namespace vorl::app::commands
