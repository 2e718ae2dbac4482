// Assistant messages as the conversation stores them.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/message.hpp"

namespace vorl::agent::internal {

// Role assistant, no tool-call id and no tool name.
[[nodiscard]] inline llm::Message assistant_message(std::vector<llm::ContentBlock> content,
                                                    llm::Timestamp timestamp,
                                                    std::optional<bool> is_error) {
  llm::Message message;
  message.role = llm::Role::Assistant;
  message.content = std::move(content);
  message.timestamp = timestamp;
  message.is_error = is_error;
  return message;
}

}  // namespace vorl::agent::internal
