// The parts of compaction that need no session manager: whether to compact
// a path and where to cut it, the summary to record, the compaction entry and
// the figures of the message list the agent continues from. The manager's `compact` runs
// them around its tree locks and the file rewrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/config/settings_records.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/summaries/memory_text.hpp"
#include "core/session/summaries/summary_request.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"

namespace vorl::core::session {

// A path shorter than this is never compacted.
inline constexpr std::size_t kMinCompactionEntries = 4;

// The token estimate of one entry; compaction passes the quick estimate
// (byte lengths / 4) so that no encoder is needed for its figures.
using EntryTokenEstimate = std::function<std::uint64_t(const SessionEntry&)>;
// The estimate of the agent's new message list (`tokens_after`).
using MessageTokenEstimate = std::function<std::uint64_t(std::span<const llm::Message>)>;

struct CompactionCut {
  std::uint64_t context_window = 0;
  std::uint64_t keep_recent_tokens = 20000;
};

// The index of the first entry to keep, never 0; nothing when the path is too
// short or the only user message to cut at is the first entry. Keeps about
// `keep_recent_tokens` from the end, moved back to start at a user message.
[[nodiscard]] std::optional<std::size_t> find_cut_point(const CompactionCut& cut,
                                                        std::span<const SessionEntry> entries,
                                                        const EntryTokenEstimate& estimate);

// context_window × ratio in single precision, the fraction dropped; negative
// or NaN gives 0, beyond the range its maximum.
[[nodiscard]] std::uint64_t compaction_threshold(std::uint64_t context_window, float ratio);

enum class CompactionSkip {
  Disabled,        // automatic compaction switched off in the settings
  BelowThreshold,  // not forced and not above the threshold
  NoCutPoint,      // too few entries, or nowhere to cut
  // Not forced, and the part to cut holds no more tokens than the summary
  // that would replace it: the last summary on the path (which the part
  // holds) took as many, so a new one would bring the context no lower.
  NoGain,
};

struct CompactionPlan {
  std::uint64_t tokens_before = 0;  // estimate of the whole path
  std::uint64_t threshold = 0;
  std::size_t cut = 0;  // entries [0, cut) are summarised, [cut, n) kept
  std::optional<std::string> first_kept_entry_id;  // none when nothing is kept
};

struct CompactionCheck {
  std::uint64_t tokens_before = 0;
  std::uint64_t threshold = 0;
  std::expected<CompactionPlan, CompactionSkip> outcome;
};

// Steps from the token figures to the cut, with their log lines. Uses the
// user's `threshold` and `keep_recent_tokens`; `enabled` false stops only
// automatic (not forced) compaction, and so does a cut that would gain
// nothing (NoGain). `path` is the current branch, root first.
[[nodiscard]] CompactionCheck plan_compaction(std::span<const SessionEntry> path,
                                              std::uint64_t context_window,
                                              const config::CompactionSettings& settings,
                                              bool force, const EntryTokenEstimate& estimate);

// The context summary and long-term memory for the summarised entries.
// Without model or key it fails with "No model configured for compaction"
// (nothing would summarise what the compaction removes). A failed request is
// returned as its error; a reply that gives no context summary fails as the
// session error "Summary reply holds no context summary". On any failure the
// caller must change nothing.
[[nodiscard]] std::expected<MemoryTextParts, CoreError> summarize_for_compaction(
    std::span<const SessionEntry> summarised, const std::optional<llm::Model>& model,
    const std::optional<std::string>& api_key, const base::CancelToken& cancel,
    const SummaryRequestOptions& options = {});

// A new entry (fresh UUID v4 id, now) without parent: the caller places it.
[[nodiscard]] CompactionEntry make_compaction_entry(std::string summary,
                                                    std::optional<std::string> first_kept_entry_id,
                                                    std::uint64_t tokens_before);

struct CompactionResult {
  std::string compaction_entry_id;
  std::string summary;
  std::vector<llm::Message> messages;
  std::string long_term_memory;
  std::uint64_t entries_removed = 0;
  std::uint64_t tokens_before = 0;
  std::uint64_t tokens_after = 0;
  std::uint64_t tokens_saved = 0;  // before − after, 0 when negative
};

// Everything of a compaction that precedes the tree change: the entry to add
// and the result to hand back, still without its messages. `plan` is that of
// plan_compaction.
struct PreparedCompaction {
  CompactionEntry entry;
  CompactionResult result;
};
[[nodiscard]] PreparedCompaction prepare_compaction(const CompactionPlan& plan,
                                                    MemoryTextParts summary);

// The agent's list once the tree has changed (the context of the path to the
// new leaf, as a load of the file gives it) and the figures measured on it.
void set_compacted_messages(CompactionResult& result, std::vector<llm::Message> messages,
                            const MessageTokenEstimate& estimate_messages);

}  // namespace vorl::core::session
