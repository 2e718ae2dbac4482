// The tool-result messages the loop builds: a call's outcome (shortened for
// the model when very long), and the stand-ins for calls that did not run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "llm/content_block.hpp"
#include "llm/message.hpp"

namespace vorl::agent {

inline constexpr std::size_t kMaxToolResultBytes = 50000;

// A text over 50000 bytes as its head (cut at a character boundary) and the
// marker "...\n\n[Truncated: {} chars total, showing first {} chars]".
[[nodiscard]] std::string shorten_tool_text(std::string text);

// One text block (shortened) followed by the given images, stamped now.
[[nodiscard]] llm::Message tool_result_message(std::string tool_call_id, std::string tool_name,
                                               std::string text, bool is_error,
                                               std::vector<llm::ContentBlock> images = {});

// "Skipped due to queued user message.", marked as an error.
[[nodiscard]] llm::Message skipped_tool_result(std::string_view tool_call_id,
                                               std::string_view tool_name);

// "Tool call cancelled by user.", marked as an error: the answer to a call
// that a cancelled run did not start, so the conversation stays sendable.
[[nodiscard]] llm::Message cancelled_tool_result(std::string_view tool_call_id,
                                                 std::string_view tool_name);

}  // namespace vorl::agent
