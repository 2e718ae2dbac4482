// The interface every concrete tool implements: a name, a model-facing
// description, a parameter schema and an execution that yields output or a
// one-line failure. Implementations are shared and used from several threads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cancel.hpp"
#include "llm/content_block.hpp"

namespace vorl::core::tools {

// What a successful tool call hands back; `details` is extra data that the
// model is not shown (null for most tools).
struct ToolOutput {
  std::vector<llm::ContentBlock> content;
  nlohmann::json details;

  // A single text block, no details.
  [[nodiscard]] static ToolOutput text(std::string text) {
    ToolOutput out;
    out.content.emplace_back(llm::ContentBlock::Text{std::move(text), std::nullopt});
    return out;
  }
};

// A failed tool call: exactly its message, rendered as one line of text. It
// becomes the text of a failed tool result; it never ends the agent run.
// A failure of a file helper also carries its cause alone, for callers that
// word their own message around it.
class ToolFailure {
 public:
  explicit ToolFailure(std::string message) : message_(std::move(message)) {}
  ToolFailure(std::string message, std::string reason)
      : message_(std::move(message)), reason_(std::move(reason)) {}
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] std::string to_text() const { return message_; }
  // The cause ("No such file or directory (os error 2)"), or the whole
  // message when none was given.
  [[nodiscard]] const std::string& reason() const noexcept {
    return reason_.empty() ? message_ : reason_;
  }
  // The message is what the model sees; the reason only words it.
  bool operator==(const ToolFailure& other) const { return message_ == other.message_; }

 private:
  std::string message_;
  std::string reason_;
};

using ToolResult = std::expected<ToolOutput, ToolFailure>;

class Tool {
 public:
  virtual ~Tool() = default;

  [[nodiscard]] virtual std::string_view name() const = 0;
  [[nodiscard]] virtual std::string_view description() const = 0;
  // A newly built JSON schema of the call's arguments.
  [[nodiscard]] virtual nlohmann::json parameters() const = 0;
  // Runs the call on the caller's thread. A running call cannot be dropped,
  // so tools look at `token` and stop promptly once it is cancelled.
  [[nodiscard]] virtual ToolResult execute(nlohmann::json arguments,
                                           base::CancelToken token) const = 0;
};

}  // namespace vorl::core::tools
