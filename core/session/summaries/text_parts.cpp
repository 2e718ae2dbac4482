// Content blocks turned into the text parts that exports and prompts join.
#include "core/session/summaries/text_parts.hpp"

namespace vorl::core::session {
namespace {

// Picks text and thinking out of content blocks in their order and drops the other kinds.
// collect_parts does the walk for the export and branch forms, which differ only in the function
// that words a thinking block; join_text_blocks walks by itself, since it leaves thinking out.
template <typename ThinkingForm>
std::vector<std::string> collect_parts(std::span<const llm::ContentBlock> blocks,
                                       ThinkingForm thinking_form) {
  std::vector<std::string> parts;
  for (const auto& block : blocks) {
    if (const auto* text = block.get_if<llm::ContentBlock::Text>()) {
      parts.push_back(text->text);
    } else if (const auto* thinking = block.get_if<llm::ContentBlock::Thinking>()) {
      parts.push_back(thinking_form(thinking->thinking));
    }
  }
  return parts;
}

}  // namespace

std::vector<std::string> collect_export_text_parts(std::span<const llm::ContentBlock> blocks) {
  return collect_parts(blocks, [](const std::string& thinking) {
    return "<thinking>" + thinking + "</thinking>";
  });
}

std::vector<std::string> collect_branch_text_parts(std::span<const llm::ContentBlock> blocks) {
  return collect_parts(blocks, [](const std::string& thinking) { return "[Thinking]\n" + thinking; });
}

std::string join_text_blocks(std::span<const llm::ContentBlock> blocks) {
  std::string out;
  bool first = true;
  for (const auto& block : blocks) {
    const auto* text = block.get_if<llm::ContentBlock::Text>();
    if (!text) continue;
    // A flag and not out.empty(), since empty texts count: two of them give "\n", which a test on
    // out would lose.
    if (!first) out += '\n';
    first = false;
    out += text->text;
  }
  return out;
}

std::string join_parts(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts "a", "" and "b" with "," give "a,,b"; no parts give an empty string.
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace vorl::core::session
