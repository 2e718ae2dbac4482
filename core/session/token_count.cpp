// Entry counts: one visitor per measure over the entry kinds; path counts
// from the counts each entry keeps.
#include "core/session/token_count.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/run_on_threads.hpp"
#include "core/session/path_walk.hpp"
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

namespace {

// Fewer uncounted entries than this are counted on the calling thread: a few
// hundred messages take about as long as starting the helpers.
constexpr std::size_t kEntriesForThreads = 512;
constexpr std::size_t kMostCountingThreads = 4;
// What one thread takes from the rest at a time.
constexpr std::size_t kEntriesPerTake = 64;

// The sum of the counts of `entries`, none of which keeps one yet, so that
// each then keeps it.
std::uint64_t count_uncounted(std::span<const SessionEntry* const> entries) {
  const std::size_t threads =
      entries.size() < kEntriesForThreads ? 1 : base::core_threads(kMostCountingThreads);
  std::atomic<std::size_t> next = 0;
  std::atomic<std::uint64_t> total = 0;
  base::run_on_threads(threads, [&] {
    std::uint64_t sum = 0;
    for (;;) {
      const std::size_t first = next.fetch_add(kEntriesPerTake, std::memory_order_relaxed);
      if (first >= entries.size()) break;
      const std::size_t end = std::min(first + kEntriesPerTake, entries.size());
      for (std::size_t i = first; i < end; ++i) sum += estimate_message_tokens(*entries[i]);
    }
    total.fetch_add(sum, std::memory_order_relaxed);
  });
  return total.load(std::memory_order_relaxed);
}

// The kept counts of the entries that keep one, and the entries that do not.
struct KeptCounts {
  std::uint64_t total = 0;
  std::vector<const SessionEntry*> uncounted;

  void add(const SessionEntry& entry) {
    if (const std::optional<std::uint64_t> kept = entry.token_count.get()) total += *kept;
    else uncounted.push_back(&entry);
  }
  [[nodiscard]] std::uint64_t sum() const { return total + count_uncounted(uncounted); }
};

// By the path walk, which cuts a loop of parents where it closes.
std::uint64_t count_path_walked(const EntryTree& tree, std::string_view leaf_id) {
  auto path = get_path_to(tree, leaf_id);
  if (!path) return 0;
  std::vector<const SessionEntry*> entries;
  entries.reserve(path->size());
  for (const std::string& id : *path) entries.push_back(get_entry(tree.entries, id));
  return count_context_tokens(entries);
}

}  // namespace

std::uint64_t count_context_tokens(std::span<const SessionEntry> path) {
  KeptCounts counts;
  for (const SessionEntry& entry : path) counts.add(entry);
  return counts.sum();
}

std::uint64_t count_context_tokens(std::span<const SessionEntry* const> path) {
  KeptCounts counts;
  for (const SessionEntry* entry : path) {
    if (entry != nullptr) counts.add(*entry);
  }
  return counts.sum();
}

std::uint64_t count_path_tokens(const EntryTree& tree, std::string_view leaf_id) {
  const std::uint64_t stamp = tree.entries.stamp();
  // Up from the leaf to the first entry that keeps its path's total, or the root.
  std::vector<const SessionEntry*> below;  // leaf first
  std::uint64_t above = 0;
  for (const SessionEntry* entry = get_entry(tree.entries, leaf_id);;) {
    if (entry == nullptr) return 0;  // the path breaks off
    if (const std::optional<std::uint64_t> kept = entry->path_token_count.get(stamp)) {
      above = *kept;
      break;
    }
    // A path holds each entry once: a walk longer than the tree has met a loop.
    if (below.size() == tree.entries.size()) return count_path_walked(tree, leaf_id);
    below.push_back(entry);
    const std::optional<std::string>& parent = entry->parent_id();
    if (!parent) break;
    entry = get_entry(tree.entries, *parent);
  }
  (void)count_context_tokens(below);  // counts on threads what no entry keeps
  std::uint64_t total = above;
  for (auto entry = below.rbegin(); entry != below.rend(); ++entry) {
    total += estimate_message_tokens(**entry);
    (*entry)->path_token_count.keep(stamp, total);
  }
  return total;
}

}  // namespace vorl::core::session
