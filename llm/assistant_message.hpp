// A model's answer, complete or in the making.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/enums.hpp"
#include "llm/timestamp.hpp"
#include "llm/usage.hpp"

namespace vorl::llm {

struct AssistantMessage {
  Role role = Role::Assistant;
  std::vector<ContentBlock> content;  // in the order the provider appended them
  Api api = Api::OpenAiCompletions;
  std::string provider;  // the model's provider
  std::string model;     // the model's id
  Usage usage;
  StopReason stop_reason = StopReason::Stop;
  std::optional<std::string> error_message;
  Timestamp timestamp{};  // when the message was begun
  bool operator==(const AssistantMessage&) const = default;
};

// An independent deep copy (records are plain values, so this is a copy).
[[nodiscard]] inline AssistantMessage clone_assistant_message(const AssistantMessage& m) {
  return m;
}

}  // namespace vorl::llm
