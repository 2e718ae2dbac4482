// The agent's default conversion of its conversation into provider messages:
// a tool result whose text is a JSON envelope {"content": ..., "details": ...}
// is shown to the model as the content text alone.
#pragma once

#include <vector>

#include "llm/message.hpp"

namespace vorl::agent {

// Same length and order. A tool result is unwrapped only when its first
// block's text (after a leading "Tool ...: " label) is exactly an object of a
// string "content" and optionally "details"; anything else passes unchanged.
[[nodiscard]] std::vector<llm::Message> default_to_provider_messages(
    std::vector<llm::Message> messages);

}  // namespace vorl::agent
