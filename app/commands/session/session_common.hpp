// What the session commands share: the hold that keeps runs from starting
// while a command changes the branch, the hand-over of a branch's messages
// to the agent, and the text forms of times, paths and ids in replies.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/commands/command.hpp"
#include "app/chat/intake.hpp"
#include "base/rfc3339.hpp"
#include "llm/message.hpp"

namespace vorl::core::session {
class SessionManager;
struct SessionEntry;
struct OpenedSessionFile;
}

namespace vorl::app::commands {

inline constexpr const char* kAgentBusy = "Agent is busy";

[[nodiscard]] std::shared_ptr<spdlog::logger> session_logger();

// The chat held for a command that changes the session or its branch; the
// refusal "Agent is busy" while a run (with its end-of-run work) is active.
// Take it before the session manager's field and keep it for the whole body.
[[nodiscard]] std::expected<chat::ChatHold, std::string> hold_chat_for_session_change(const AppState& state,
                                                                                     const AppHandle& app);

// Hands `messages` to the agent in place of its own and logs `log_format`
// with their number; nothing, and no line, without an agent.
void sync_agent_messages(const AppState& state, std::vector<llm::Message> messages, std::string_view log_format);

// Makes the opened file the manager's session, then hands the agent the
// messages `branch` takes from the loaded tree (outside the manager's field,
// under the caller's hold) and logs `log_format` with their number. Errors:
// "Session manager not initialized".
[[nodiscard]] std::expected<void, std::string> open_in_manager(
    const AppState& state, core::session::OpenedSessionFile opened,
    const std::function<std::vector<llm::Message>(const core::session::SessionManager&)>& branch,
    std::string_view log_format);

// The context of the manager's current branch, as a load gives it (summaries
// included, calls without results paired or dropped); empty without a leaf
// or when the path cannot be walked.
[[nodiscard]] std::vector<llm::Message> current_branch_messages(const core::session::SessionManager& manager);

// The order in which entries are listed: earliest first, then by id, so a
// tree gives the same order every time.
[[nodiscard]] bool listed_before(const core::session::SessionEntry& a, const core::session::SessionEntry& b);

// UTC with "+00:00" and the fewest of 3, 6 or 9 fraction digits (none for a
// whole second): texts that sort in time order byte by byte.
[[nodiscard]] std::string session_time_text(base::UtcTime time);
// A path as text, invalid bytes as U+FFFD.
[[nodiscard]] std::string session_path_text(const std::filesystem::path& path);
// The first 8 characters of an id (all of a shorter one), for logs and replies.
[[nodiscard]] std::string short_id(std::string_view id);

// A record built with its keys in declared order, as the page receives it;
// a bad byte in a text becomes U+FFFD.
[[nodiscard]] JsonText ordered_reply(const nlohmann::ordered_json& value);

// ~/.dazeruvuv/agent/<identity held in the state>/sessions ("." for the home
// folder when it cannot be found).
[[nodiscard]] std::filesystem::path identity_sessions_dir(const AppState& state);

}  // namespace vorl::app::commands
