// Message sizes, the quick context estimate and the entry choices of loading.
#include "core/session/mappings.hpp"

#include <variant>

#include "core/session/path_walk.hpp"

namespace vorl::core::session {
namespace {

// Estimates how much of a model's context a conversation takes, from byte lengths and without a
// tokenizer, and offers small helpers for picking and indexing entries. Lengths add up from blocks
// to messages; a quarter of a message's bytes counts as its tokens, and entries that are neither
// messages nor compactions count a flat amount. The summing functions take a start value, so a
// caller can continue an earlier total.
constexpr std::uint64_t kOtherEntryTokens = 50;
constexpr std::string_view kThinkingOpen = "<thinking>";
constexpr std::string_view kThinkingClose = "</thinking>";

// Counts bytes, not characters. Thinking is measured as if wrapped in its tags without building
// that string: "abc" gives 10 + 3 + 11 = 24.
std::uint64_t block_text_length(const llm::ContentBlock& block) {
  if (const auto* text = block.get_if<llm::ContentBlock::Text>()) return text->text.size();
  if (const auto* thinking = block.get_if<llm::ContentBlock::Thinking>())
    return kThinkingOpen.size() + thinking->thinking.size() + kThinkingClose.size();
  // Images and tool calls are rare and short next to texts; their text form is built.
  return llm::content_block_to_text(block).size();
}

// Divides the sum of a message's blocks, rounding down, so a text of 3 bytes counts 0 and one of 7
// counts 1. Other kinds of message add nothing.
std::uint64_t agent_message_tokens(const agent::AgentMessage& message) {
  if (const auto* user = message.get_if<agent::UserMessageData>())
    return content_text_length(user->content) / 4;
  if (const auto* answer = message.get_if<agent::AssistantMessageData>())
    return content_text_length(answer->content) / 4;
  if (const auto* result = message.get_if<agent::ToolResultMessageData>())
    return content_text_length(result->content) / 4;
  return 0;
}

std::uint64_t entry_tokens(const SessionEntry& entry) {
  if (const auto* message = entry.get_if<MessageEntry>()) return agent_message_tokens(message->message);
  if (const auto* compaction = entry.get_if<CompactionEntry>()) return compaction->summary.size() / 4;
  return kOtherEntryTokens;
}

}  // namespace

std::uint64_t content_text_length(std::span<const llm::ContentBlock> blocks) {
  std::uint64_t length = 0;
  for (const llm::ContentBlock& block : blocks) length += block_text_length(block);
  return length;
}

std::uint64_t message_text_length(const llm::Message& message) {
  return content_text_length(message.content);
}

std::uint64_t sum_message_token_estimates(std::span<const llm::Message> messages,
                                          std::uint64_t start) {
  // Rounds for each message and not once at the end: two messages of 7 bytes give 1 + 1 = 2, where
  // 14 / 4 would give 3.
  for (const llm::Message& message : messages) start += message_text_length(message) / 4;
  return start;
}

std::uint64_t sum_message_text_lengths(std::span<const llm::Message> messages,
                                       std::uint64_t start) {
  for (const llm::Message& message : messages) start += message_text_length(message);
  return start;
}

std::uint64_t estimate_context_tokens(std::span<const std::string> ids, const EntryMap& entries,
                                      std::uint64_t start) {
  for (const std::string& id : ids)
    if (const SessionEntry* entry = get_entry(entries, id)) start += entry_tokens(*entry);
  return start;
}

// Walks from the leaf up through the parents and adds as it goes, so the usual case builds no list
// of ids. No leaf, or a link to an entry the tree lacks, gives 0.
std::uint64_t estimate_leaf_path_tokens(const EntryTree& tree) {
  if (!tree.current_leaf_id) return 0;
  std::uint64_t total = 0;
  std::string_view id = *tree.current_leaf_id;
  for (std::size_t steps = 1;; ++steps) {
    const SessionEntry* entry = get_entry(tree.entries, id);
    if (entry == nullptr) return 0;
    // Longer than the tree has entries: the walk is going round a loop.
    if (steps > tree.entries.size()) {
      auto path = get_path_to(tree, *tree.current_leaf_id);
      return path ? estimate_context_tokens(*path, tree.entries, 0) : 0;
    }
    total += entry_tokens(*entry);
    const std::optional<std::string>& parent = entry->parent_id();
    if (!parent) return total;
    id = *parent;
  }
}

std::vector<llm::Message> clone_context_messages(std::span<const llm::Message> messages) {
  return {messages.begin(), messages.end()};
}

void index_entries_by_id(std::span<const SessionEntry> entries, ParentMap& parents) {
  // When an id occurs twice the later entry's parent wins; ids already in the map from elsewhere
  // stay.
  for (const SessionEntry& entry : entries) parents.insert_or_assign(entry.id(), entry.parent_id());
}

std::optional<std::string> find_latest_entry(std::span<const std::string> candidates,
                                             const EntryMap& entries) {
  const std::string* chosen = nullptr;
  const SessionEntry* chosen_entry = nullptr;
  for (const std::string& id : candidates) {
    const SessionEntry* entry = get_entry(entries, id);
    if (entry == nullptr) continue;
    // With >= a tie goes to the later candidate: timestamps 5, 9, 9 choose the third. Candidates
    // without an entry were skipped above, and if none has one the answer is empty.
    if (chosen_entry == nullptr || entry->timestamp() >= chosen_entry->timestamp()) {
      chosen = &id;
      chosen_entry = entry;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  return *chosen;
}

}  // namespace vorl::core::session
