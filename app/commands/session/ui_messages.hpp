// The agent's conversation as the window's chat rows: one row per user,
// system or tool-result message, and per assistant message its text row and
// one row per tool call.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "llm/message.hpp"

namespace vorl::app::commands {

struct UiRows {
  std::string json;  // compact JSON text
  std::size_t count = 0;
};

// The rows as a JSON array of objects with the keys "id" (a fresh UUID per
// row and call), "type", "content", "timestamp", "tool_call_id",
// "tool_name", "tool_args", "tool_result", "is_error" and "stopped", in this
// order, written straight from the messages: a long conversation is read once
// and its text written once. A bad byte in a text becomes U+FFFD. "stopped" is
// true on the first row (its text, else its first call) of each answer whose
// time `stopped` holds (the answers the user stopped), false elsewhere.
[[nodiscard]] UiRows ui_messages(const std::vector<llm::Message>& messages,
                                 std::span<const llm::Timestamp> stopped = {});

}  // namespace vorl::app::commands
