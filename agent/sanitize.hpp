// The loop's clean-up after a provider rejected the order of tool calls and
// results: tool results that answer no tool call are removed.
#pragma once

#include <vector>

#include "llm/message.hpp"

namespace vorl::agent {

// A copy of `messages` without tool results whose call id belongs to no tool
// call anywhere in the list; everything else keeps its order.
[[nodiscard]] std::vector<llm::Message> sanitize_messages(
    const std::vector<llm::Message>& messages);

}  // namespace vorl::agent
