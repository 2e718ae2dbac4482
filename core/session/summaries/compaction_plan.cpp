// Compaction's decisions and records, apart from the tree and the file.
#include "core/session/summaries/compaction_plan.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::core::session {
namespace {

// Same logger name as in compaction.cpp, so the planning lines and those of the tree change appear
// under one name.
constexpr std::string_view kCompactionPlanLog = "vorl_ai_core::session::compaction";

// Labels, compaction summaries and assistant messages all give false, so find_cut_point never
// moves a cut back onto one of them.
bool is_user_message(const SessionEntry& entry) {
  const auto* message = entry.get_if<MessageEntry>();
  return message && message->message.is<agent::UserMessageData>();
}

// Position just past the entry at which the tail's estimate reaches `keep`.
std::size_t keep_position(std::span<const SessionEntry> entries, std::uint64_t keep,
                          const EntryTokenEstimate& estimate) {
  // Walks from the newest entry back and counts the entry that reaches `keep` in the prefix. With
  // six entries of 100 and keep 150 the sum is 200 at index 4, so the answer is 5. If the whole
  // path stays under `keep`, the answer is its size.
  std::uint64_t sum = 0;
  for (std::size_t i = entries.size(); i-- > 0;) {
    sum += estimate(entries[i]);
    if (sum >= keep) return i + 1;
  }
  return entries.size();
}

// The estimate of the newest compaction summary on `path`, 0 without one:
// what a summary of this session has taken.
std::uint64_t last_summary_tokens(std::span<const SessionEntry> path,
                                  const EntryTokenEstimate& estimate) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i].get_if<CompactionEntry>() != nullptr) return estimate(path[i]);
  }
  return 0;
}

std::uint64_t tokens_of(std::span<const SessionEntry> entries, const EntryTokenEstimate& estimate) {
  std::uint64_t sum = 0;
  for (const SessionEntry& entry : entries) sum += estimate(entry);
  return sum;
}

}  // namespace

std::optional<std::size_t> find_cut_point(const CompactionCut& cut,
                                          std::span<const SessionEntry> entries,
                                          const EntryTokenEstimate& estimate) {
  // Tests the path length first; the same minimum is then applied to the search position, since a
  // long path can still reach `keep` near its front.
  if (entries.size() < kMinCompactionEntries) return std::nullopt;
  const std::size_t p = keep_position(entries, cut.keep_recent_tokens, estimate);
  // For weights 1, 1, 25000, 1, 1, 1 and keep 20000 the sum is reached at index 2, so p is 3 and
  // there is no cut.
  if (p < kMinCompactionEntries) return std::nullopt;
  // The search begins at p - 1, the entry that reached `keep`, so a user message there is itself a
  // valid cut. Moving back only ever lengthens the kept part.
  for (std::size_t i = p; i-- > 0;) {
    if (!is_user_message(entries[i])) continue;
    if (i == 0) return std::nullopt;  // cutting there would summarise nothing
    return i;
  }
  // No user message at or before the search position: cut right there. This can equal the path's
  // size, which leaves nothing to keep, so callers must check before indexing with it.
  return p;
}

std::uint64_t compaction_threshold(std::uint64_t context_window, float ratio) {
  const float product = static_cast<float>(context_window) * ratio;
  // NaN needs its own test because every comparison with it is false, and converting NaN or a
  // negative value of -1 or less to an unsigned integer is undefined.
  if (std::isnan(product) || product <= 0.0F) return 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // As a float the maximum rounds up to 2^64, so the products that pass this line fit the
  // conversion below; infinity is caught here too.
  if (product >= static_cast<float>(kMax)) return kMax;
  return static_cast<std::uint64_t>(product);
}

CompactionCheck plan_compaction(std::span<const SessionEntry> path, std::uint64_t context_window,
                                const config::CompactionSettings& settings, bool force,
                                const EntryTokenEstimate& estimate) {
  auto log = base::log::get(kCompactionPlanLog);
  // Starts as NoCutPoint, which is why the branch for a missing cut can return without setting an
  // outcome.
  CompactionCheck check{.outcome = std::unexpected(CompactionSkip::NoCutPoint)};
  // The figures are filled in before the first early return, so a skipped check still carries its
  // estimate and threshold.
  for (const auto& entry : path) check.tokens_before += estimate(entry);
  check.threshold = compaction_threshold(context_window, settings.threshold);
  log->info("[Compaction] Current: {} tokens, threshold: {} tokens ({:g}% of {})",
            check.tokens_before, check.threshold, static_cast<double>(settings.threshold) * 100.0,
            context_window);
  if (!force && !settings.enabled) {
    log->info("[Compaction] Disabled in settings, skipping (use force=true to override)");
    check.outcome = std::unexpected(CompactionSkip::Disabled);
    return check;
  }
  // The comparison is strict in favour of skipping: with a threshold of 102400, a path of exactly
  // 102400 tokens is left alone and one of 102401 goes on.
  if (!force && check.tokens_before <= check.threshold) {
    log->info("[Compaction] Not needed, below threshold (use force=true to override)");
    check.outcome = std::unexpected(CompactionSkip::BelowThreshold);
    return check;
  }
  auto cut = find_cut_point({context_window, settings.keep_recent_tokens}, path, estimate);
  if (!cut) {
    log->info("[Compaction] No valid cut point found (not enough messages to compact)");
    return check;
  }
  // Each automatic compaction is a paid request: one whose summary would
  // stand as large as what it replaces is not made.
  const std::uint64_t cut_tokens = tokens_of(path.first(*cut), estimate);
  // The previous summary's size serves as the forecast for the next one. If it took 900 tokens, a
  // part of 900 is skipped and one of 901 goes on. Without an earlier summary the forecast is 0,
  // so only a part estimated at 0 tokens is skipped.
  const std::uint64_t summary_tokens = last_summary_tokens(path, estimate);
  if (!force && cut_tokens <= summary_tokens) {
    log->info(
        "[Compaction] Nothing to gain: the {} entries before the cut hold {} tokens, no more than "
        "a summary takes ({}), skipping (use force=true to override)",
        *cut, cut_tokens, summary_tokens);
    check.outcome = std::unexpected(CompactionSkip::NoGain);
    return check;
  }
  log->info("[Compaction] Cut point: index {} of {} entries", *cut, path.size());
  log->info("[Compaction] Summarizing {} entries, keeping {} entries", *cut, path.size() - *cut);
  CompactionPlan plan;
  plan.tokens_before = check.tokens_before;
  plan.threshold = check.threshold;
  plan.cut = *cut;
  // The cut may be one past the last entry, where indexing would be out of bounds; the id then
  // stays empty.
  if (*cut < path.size()) plan.first_kept_entry_id = path[*cut].id();
  check.outcome = std::move(plan);
  return check;
}

std::expected<MemoryTextParts, CoreError> summarize_for_compaction(
    std::span<const SessionEntry> summarised, const std::optional<llm::Model>& model,
    const std::optional<std::string>& api_key, const base::CancelToken& cancel,
    const SummaryRequestOptions& options) {
  // Checked before the request, so a missing model or key costs no network call.
  if (!model || !api_key) {
    auto error = CoreError::configuration("No model configured for compaction");
    base::log::get(kCompactionPlanLog)->warn("[Compaction] {}", error.detail());
    return std::unexpected(std::move(error));
  }
  auto log = base::log::get(kCompactionPlanLog);
  auto reply = generate_summary(*model, *api_key, summarised, cancel, options);
  if (!reply) {
    log->warn("Failed to generate summary: {}", reply.error());
    return std::unexpected(std::move(reply).error());
  }
  MemoryTextParts parts = split_memory_text(*reply);
  // A reply that is all memory would leave the summarised entries with no
  // trace in the context.
  if (parts.context_summary.empty()) {
    auto error = CoreError::session("Summary reply holds no context summary");
    log->warn("Failed to generate summary: {}", error);
    return std::unexpected(std::move(error));
  }
  return parts;
}

CompactionEntry make_compaction_entry(std::string summary,
                                      std::optional<std::string> first_kept_entry_id,
                                      std::uint64_t tokens_before) {
  CompactionEntry entry;
  // The id is needed before placement: place_compaction_entry uses it as the map key and as the
  // new parent of orphaned entries.
  entry.id = llm::providers::uuid_v4_text();
  entry.timestamp = base::utc_now();
  entry.summary = std::move(summary);
  entry.first_kept_entry_id = std::move(first_kept_entry_id);
  entry.tokens_before = tokens_before;
  return entry;
}

PreparedCompaction prepare_compaction(const CompactionPlan& plan, MemoryTextParts summary) {
  PreparedCompaction prepared;
  CompactionResult& result = prepared.result;
  result.tokens_before = plan.tokens_before;
  result.entries_removed = plan.cut;
  result.long_term_memory = std::move(summary.long_term_memory);
  // The summary is copied into the entry here and moved into the result only afterwards; swapping
  // the two steps would leave the entry with a moved-from text.
  prepared.entry =
      make_compaction_entry(summary.context_summary, plan.first_kept_entry_id, plan.tokens_before);
  // The result keeps its own copy of the id, because `compact` moves the entry into the tree and
  // returns only the result.
  result.compaction_entry_id = prepared.entry.id;
  result.summary = std::move(summary.context_summary);
  return prepared;
}

void set_compacted_messages(CompactionResult& result, std::vector<llm::Message> messages,
                            const MessageTokenEstimate& estimate_messages) {
  result.messages = std::move(messages);
  // Measured on the stored list, since `messages` has been moved from by now.
  result.tokens_after = estimate_messages(result.messages);
  // The subtraction is unsigned, so it must not go below zero. The two figures also come from
  // different estimators, entries before and messages after, so the later one can be larger: 40
  // and 55 give 0, 40 and 15 give 25.
  result.tokens_saved =
      result.tokens_before > result.tokens_after ? result.tokens_before - result.tokens_after : 0;
}

}  // namespace vorl::core::session
