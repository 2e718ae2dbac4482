// Placement of streamed pieces into blocks.
#include "agent/reply_assembly.hpp"

#include <optional>
#include <vector>

namespace vorl::agent {

// Builds a reply's block list out of text, thinking and tool-call pieces. Text and thinking share
// one lookup that turns a content index and a kind into a position in content_, adding a slot and
// a block on first use, while tool calls are appended without a slot. Blocks are never removed or
// moved, so a stored position stays right as the list grows. Signatures are copied in last, from
// the finished reply.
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
  // The slot's kind chose the block's type when it was made, so a block here that is not text is
  // thinking and the pointer is not null.
  return block.get_if<llm::ContentBlock::Thinking>()->thinking;
}

// An empty piece begins nothing: a service that opens its reply with an
// empty text before the thinking would otherwise put the text block first.
void ReplyAssembly::add_text(std::uint64_t content_index, std::string_view delta) {
  if (!delta.empty()) block_text(content_index, Kind::Text).append(delta);
}

void ReplyAssembly::add_thinking(std::uint64_t content_index, std::string_view delta) {
  if (!delta.empty()) block_text(content_index, Kind::Thinking).append(delta);
}

// A call takes no slot, so text at index 0, a call, then more text at index 0 gives two blocks:
// the joined text, then the call.
void ReplyAssembly::add_tool_call(const llm::ToolCall& call) {
  content_.emplace_back(
      llm::ContentBlock::ToolCall{call.id, call.name, call.arguments, std::nullopt});
}

namespace {

// The pointers reach into `content` and hold only until that vector grows.
std::vector<llm::ContentBlock::Thinking*> thinking_blocks(std::vector<llm::ContentBlock>& content) {
  std::vector<llm::ContentBlock::Thinking*> blocks;
  for (llm::ContentBlock& block : content) {
    if (auto* thinking = block.get_if<llm::ContentBlock::Thinking>()) blocks.push_back(thinking);
  }
  return blocks;
}

}  // namespace

void ReplyAssembly::carry_signatures(const std::vector<llm::ContentBlock>& finished) {
  const std::vector<llm::ContentBlock::Thinking*> mine = thinking_blocks(content_);
  std::size_t nth = 0;
  for (const llm::ContentBlock& block : finished) {
    if (const auto* thinking = block.get_if<llm::ContentBlock::Thinking>()) {
      if (nth < mine.size() && thinking->signature) mine[nth]->signature = thinking->signature;
      // Unsigned blocks count too: if only the second finished block is signed, its signature must
      // land on the second block here.
      ++nth;
    } else if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) {
      if (!call->thought_signature) continue;
      for (llm::ContentBlock& own : content_) {
        auto* own_call = own.get_if<llm::ContentBlock::ToolCall>();
        if (own_call && own_call->id == call->id) own_call->thought_signature = call->thought_signature;
      }
    }
  }
}

}  // namespace vorl::agent
