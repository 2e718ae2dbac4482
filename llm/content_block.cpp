// Plain-text rendering of content blocks.
#include "llm/content_block.hpp"

#include <fmt/format.h>

#include "base/json/value.hpp"

namespace vorl::llm {
namespace {

// Renders a block as text by visiting its variant with one overload per form, so a form added to
// ContentBlockForms does not compile until it gets an overload here.
struct ToText {
  std::string operator()(const ContentBlock::Text& b) const { return b.text; }
  std::string operator()(const ContentBlock::Thinking& b) const {
    return fmt::format("<thinking>{}</thinking>", b.thinking);
  }
  std::string operator()(const ContentBlock::Image&) const { return "[Image]"; }
  std::string operator()(const ContentBlock::ToolCall& b) const {
    // With empty object arguments, a call named read gives "ToolCall(read: {})".
    return fmt::format("ToolCall({}: {})", b.name,
                       base::json::to_json_text(b.arguments));
  }
};

}  // namespace

std::string content_block_to_text(const ContentBlock& block) {
  return std::visit(ToText{}, block.value);
}

}  // namespace vorl::llm
