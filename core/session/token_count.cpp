// Entry counts: one visitor per measure over the entry kinds.
#include "core/session/token_count.hpp"

#include <string>
#include <vector>

#include "core/tokens/tokenizer.hpp"
#include "llm/content_block.hpp"

namespace vorl::core::session {
namespace {

using llm::ContentBlock;
using Content = std::vector<ContentBlock>;

// The content of the message kinds whose content counts; null for the rest.
const Content* counted_content(const agent::AgentMessage& message) {
  if (const auto* m = message.get_if<agent::UserMessageData>()) return &m->content;
  if (const auto* m = message.get_if<agent::AssistantMessageData>()) return &m->content;
  if (const auto* m = message.get_if<agent::ToolResultMessageData>()) return &m->content;
  return nullptr;
}

std::uint64_t exact_content_tokens(const Content& content) {
  // A lone text block, the usual case, is counted where it stands.
  if (content.size() == 1) {
    if (const auto* text = content.front().get_if<ContentBlock::Text>())
      return tokens::count_tokens(text->text);
  }
  std::string text;
  for (const ContentBlock& block : content) text += llm::content_block_to_text(block);
  return tokens::count_tokens(text);
}

std::uint64_t content_bytes(const Content& content) {
  std::uint64_t bytes = 0;
  for (const ContentBlock& block : content) {
    const auto* text = block.get_if<ContentBlock::Text>();
    bytes += text != nullptr ? text->text.size() : llm::content_block_to_text(block).size();
  }
  return bytes;
}

struct ExactCount {
  std::uint64_t operator()(const MessageEntry& e) const {
    const Content* content = counted_content(e.message);
    return content != nullptr ? exact_content_tokens(*content) : 0;
  }
  std::uint64_t operator()(const CompactionEntry& e) const { return tokens::count_tokens(e.summary); }
  std::uint64_t operator()(const BranchSummaryEntry& e) const { return tokens::count_tokens(e.summary); }
  std::uint64_t operator()(const auto&) const { return kOtherEntryTokens; }
};

struct QuickEstimate {
  std::uint64_t operator()(const MessageEntry& e) const {
    const Content* content = counted_content(e.message);
    return content != nullptr ? content_bytes(*content) / 4 : 0;
  }
  std::uint64_t operator()(const CompactionEntry& e) const { return e.summary.size() / 4; }
  std::uint64_t operator()(const auto&) const { return kOtherEntryTokens; }
};

}  // namespace

std::uint64_t estimate_message_tokens(const SessionEntry& entry) {
  if (const std::optional<std::uint64_t> kept = entry.token_count.get()) return *kept;
  const std::uint64_t count = std::visit(ExactCount{}, entry.value);
  entry.token_count.keep(count);
  return count;
}

std::uint64_t estimate_entry_tokens(const SessionEntry& entry) {
  return std::visit(QuickEstimate{}, entry.value);
}

std::uint64_t count_context_tokens(std::span<const SessionEntry> path) {
  std::uint64_t total = 0;
  for (const SessionEntry& entry : path) total += estimate_message_tokens(entry);
  return total;
}

std::uint64_t count_context_tokens(std::span<const SessionEntry* const> path) {
  std::uint64_t total = 0;
  for (const SessionEntry* entry : path) {
    if (entry != nullptr) total += estimate_message_tokens(*entry);
  }
  return total;
}

}  // namespace vorl::core::session
