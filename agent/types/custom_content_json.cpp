// Writing and reading the body of a custom message.
#include "agent/types/custom_content_json.hpp"

#include "agent/types/content_json.hpp"
#include "llm/records_json.hpp"

namespace vorl::agent {

void write_custom_message_content_json(base::json::Writer& writer,
                                       const CustomMessageContent& content) {
  // The variant decides the JSON shape: text becomes a bare string, blocks become an array. Once
  // the string is ruled out, std::get expects Blocks and would throw on any other alternative.
  if (const auto* text = std::get_if<CustomMessageContent::String>(&content.value)) {
    writer.string(*text);
    return;
  }
  writer.begin_array();
  for (const ContentBlock& block : std::get<CustomMessageContent::Blocks>(content.value))
    llm::write_content_block_json(writer, block);
  writer.end_array();
}

base::json::Result<CustomMessageContent> read_custom_message_content(
    const base::json::BufferedValue& value) {
  if (value.kind() == base::json::BufferedValue::Kind::String)
    return CustomMessageContent(value.as_string());
  // The block reader's own error is dropped here, so a list with one bad block reports only the
  // general text below and not which field was wrong.
  if (auto blocks = read_content_block_list(value)) return CustomMessageContent(std::move(*blocks));
  return std::unexpected(
      base::json::Error("data did not match any variant of untagged enum CustomMessageContent"));
}

}  // namespace vorl::agent
