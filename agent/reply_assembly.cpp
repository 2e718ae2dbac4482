// Placement of streamed pieces into blocks.
#include "agent/reply_assembly.hpp"

#include <optional>

namespace vorl::agent {

std::string& ReplyAssembly::block_text(std::uint64_t content_index, Kind kind) {
  std::size_t position = content_.size();
  bool found = false;
  for (const Slot& slot : slots_) {
    if (slot.content_index == content_index && slot.kind == kind) {
      position = slot.position;
      found = true;
      break;
    }
  }
  if (!found) {
    slots_.push_back(Slot{content_index, kind, position});
    if (kind == Kind::Text) {
      content_.emplace_back(llm::ContentBlock::Text{{}, std::nullopt});
    } else {
      content_.emplace_back(llm::ContentBlock::Thinking{{}, std::nullopt});
    }
  }
  llm::ContentBlock& block = content_[position];
  if (auto* text = block.get_if<llm::ContentBlock::Text>()) return text->text;
  return block.get_if<llm::ContentBlock::Thinking>()->thinking;
}

void ReplyAssembly::add_text(std::uint64_t content_index, std::string_view delta) {
  block_text(content_index, Kind::Text).append(delta);
}

void ReplyAssembly::add_thinking(std::uint64_t content_index, std::string_view delta) {
  block_text(content_index, Kind::Thinking).append(delta);
}

void ReplyAssembly::add_tool_call(const llm::ToolCall& call) {
  content_.emplace_back(
      llm::ContentBlock::ToolCall{call.id, call.name, call.arguments, std::nullopt});
}

}  // namespace vorl::agent
