// Building tool-result messages.
#include "agent/tool_results.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/rfc3339.hpp"
#include "base/utf8.hpp"

namespace vorl::agent {

// Builds tool-result messages, with texts over the limit cut to a head plus a marker. The skipped
// and cancelled variants go through tool_result_message with fixed texts, so they too get their
// role, ids, time stamp and error flag there. Sizes are in bytes: a text of exactly 50000 passes
// whole.
std::string shorten_tool_text(std::string text) {
  if (text.size() <= kMaxToolResultBytes) return text;
  // The head is a view into `text`, which must live until the format below has copied it. It can
  // be shorter than the limit when the cut would split a character.
  const std::string_view head = base::truncate_utf8(text, kMaxToolResultBytes);
  return fmt::format("{}...\n\n[Truncated: {} chars total, showing first {} chars]", head,
                     text.size(), kMaxToolResultBytes);
}

llm::Message tool_result_message(std::string tool_call_id, std::string tool_name, std::string text,
                                 bool is_error, std::vector<llm::ContentBlock> images) {
  llm::Message message;
  message.role = llm::Role::ToolResult;
  message.content.emplace_back(
      llm::ContentBlock::Text{shorten_tool_text(std::move(text)), std::nullopt});
  for (auto& image : images) message.content.push_back(std::move(image));
  message.tool_call_id = std::move(tool_call_id);
  message.tool_name = std::move(tool_name);
  message.is_error = is_error;
  message.timestamp = base::utc_now();
  return message;
}

llm::Message skipped_tool_result(std::string_view tool_call_id, std::string_view tool_name) {
  return tool_result_message(std::string(tool_call_id), std::string(tool_name),
                             "Skipped due to queued user message.", true);
}

llm::Message cancelled_tool_result(std::string_view tool_call_id, std::string_view tool_name) {
  return tool_result_message(std::string(tool_call_id), std::string(tool_name),
                             "Tool call cancelled by user.", true);
}

}  // namespace vorl::agent
