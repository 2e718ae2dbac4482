// Which answers of the conversation the user stopped. An answer's own record
// keeps no stop reason, so a stop leaves a custom entry of its own on the
// branch that names the stopped answer's entry; custom entries stay out of
// the model's context, and a session without such entries reads as before.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/session/manager.hpp"
#include "llm/timestamp.hpp"

namespace vorl::core::session {

inline constexpr std::string_view kReplyStoppedType = "reply_stopped";

// Marks the last answer of the current branch since its last user message
// as stopped. False when there is none (the run was stopped before it
// answered): nothing is added then.
[[nodiscard]] std::expected<bool, CoreError> mark_stopped_answer(SessionManager& manager);

// The times of the stopped answers on the current branch, oldest first, by
// which the agent's own copies of those messages are known.
[[nodiscard]] std::vector<llm::Timestamp> stopped_answer_times(const SessionManager& manager);

}  // namespace vorl::core::session
