// Diagnostic renderings of model records for log lines:
// `Cost { input: 0.0, output: 0.0, … }`, `Some(High)`, `ToolResult`. Long
// values are cut so a line stays readable: texts and JSON values beyond
// kRenderedValueLimit bytes end in "…(+N bytes)", image data shows only its length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "llm/assistant_message.hpp"
#include "llm/content_block.hpp"
#include "llm/enums.hpp"
#include "llm/usage.hpp"

namespace vorl::core::session {

inline constexpr std::size_t kRenderedValueLimit = 200;

// Each appends to `out`.
void fmt_role(llm::Role role, std::string& out);
void fmt_thinking_level(llm::ThinkingLevel level, std::string& out);
void fmt_image_format(llm::ImageFormat format, std::string& out);
// None, or Some(High).
void fmt_optional_thinking_level(std::optional<llm::ThinkingLevel> level, std::string& out);
void fmt_cost(const llm::Cost& cost, std::string& out);
void fmt_usage(const llm::Usage& usage, std::string& out);
void fmt_content_block(const llm::ContentBlock& block, std::string& out);
void fmt_assistant_message(const llm::AssistantMessage& message, std::string& out);

}  // namespace vorl::core::session
