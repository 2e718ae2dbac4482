// JSON forms of the model records: keys in declared order, absent optional
// fields left out (never null), shortest round-trip floats, non-finite as null.
#pragma once

#include <string>

#include "base/json/writer.hpp"
#include "llm/assistant_message.hpp"
#include "llm/content_block.hpp"
#include "llm/enums.hpp"
#include "llm/usage.hpp"

namespace vorl::llm {

void write_api_json(base::json::Writer& writer, Api value);
void write_role_json(base::json::Writer& writer, Role value);
void write_stop_reason_json(base::json::Writer& writer, StopReason value);
void write_image_format_json(base::json::Writer& writer, ImageFormat value);

void write_cost_json(base::json::Writer& writer, const Cost& cost);
void write_usage_json(base::json::Writer& writer, const Usage& usage);
// {"type":"text"|"thinking"|"image"|"toolCall", then the form's fields}
void write_content_block_json(base::json::Writer& writer, const ContentBlock& block);
void write_assistant_message_json(base::json::Writer& writer, const AssistantMessage& message);

// One record as a whole JSON text.
[[nodiscard]] std::string content_block_to_json(const ContentBlock& block,
                                                base::json::Style style = base::json::Style::Compact);
[[nodiscard]] std::string assistant_message_to_json(
    const AssistantMessage& message, base::json::Style style = base::json::Style::Compact);

}  // namespace vorl::llm
