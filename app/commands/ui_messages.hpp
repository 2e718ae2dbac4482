// The agent's conversation as the window's chat rows: one row per user,
// system or tool-result message, and per assistant message its text row and
// one row per tool call.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "llm/message.hpp"

namespace vorl::app::commands {

// The rows as a JSON array of objects with the keys "id" (a fresh UUID per
// row and call), "type", "content", "timestamp", "tool_call_id",
// "tool_name", "tool_args", "tool_result" and "is_error", in this order.
[[nodiscard]] nlohmann::ordered_json ui_messages(const std::vector<llm::Message>& messages);

}  // namespace vorl::app::commands
