// The context check, automatic compaction and memory saves of a run's end.
#include "app/chat/end_of_run.hpp"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "agent/agent.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/progress.hpp"
#include "app/prompts.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/compaction.hpp"
#include "core/session/summaries/context_size.hpp"
#include "core/session/summaries/memory_save.hpp"
#include "core/session/summaries/session_memory.hpp"

namespace vorl::app::chat {
namespace {

using core::session::SessionManager;
using nlohmann::json;

// Decides at the end of a run whether the session is compacted, its memory saved or nothing done,
// and carries that out. close_run locks the session and builds a short-lived Work over it, whose
// run estimates the tokens, lets context_action choose and calls the matching method. Compaction
// also merges the memory it extracted and hands the shortened messages to the agent. Failures are
// logged and shown as progress steps; the caller gets no result to check.
constexpr std::uint64_t kNearMargin = 4000;

// The threshold as a whole percentage, truncated and saturated (NaN: 0).
std::int64_t whole_percent(float threshold) {
  const double percent = static_cast<double>(threshold * 100.0F);
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(percent)) return 0;
  // The bounds lie just inside the range of int64 (about 9.22e18), so a value that passes both can
  // be cast without overflow. A threshold of 0.8 gives 80.
  if (percent >= 9.2e18) return INT64_MAX;
  if (percent <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(percent);
}

// Holds references only, so it must not outlive close_run's arguments or the lock under which the
// manager was taken. Its methods are const yet still change the session, through those references.
struct Work {
  const EndOfRun& end;
  const core::config::Settings& settings;
  SessionManager& manager;
  bool chinese;

  void step(Step which) const { emit_debug_info(end.app, end.run, which, chinese); }
  // An event the page gets only while the run is current.
  void emit(const char* event, json payload) const {
    end.run.update([&](RunRecord&) { end.app.emit(event, std::move(payload)); });
  }
  void memory_saved() const {
    step(Step::MemorySaved);
    emit("memory_saved", json{{"message", kMemorySavedMessage.in(chinese)}});
  }

  std::uint64_t threshold(std::uint64_t window) const {
    return core::session::compaction_threshold(window, settings.compaction.threshold);
  }

  void run() const {
    step(Step::CheckingContext);
    const std::uint64_t window = core::session::compaction_context_window(manager);
    const std::uint64_t tokens = core::session::estimate_current_tokens(manager);
    switch (context_action(settings.compaction.enabled, tokens, threshold(window))) {
      case ContextAction::Compact: return compact(window);
      case ContextAction::SaveMemoryBeforeCompaction: return save_memory("pre-compaction");
      case ContextAction::SaveMemoryManual: return save_memory("manual mode");
      case ContextAction::Nothing: return;
    }
  }

  // Estimates the tokens again and repeats the threshold test rather than relying on run's choice,
  // so it can still end without compacting. At 102400 tokens against a threshold of 102400 it
  // stops, since only more than the threshold counts.
  void compact(std::uint64_t window) const {
    const auto log = chat_log();
    step(Step::Compacting);
    step(Step::CallingLlmSummary);
    const std::uint64_t tokens = core::session::estimate_current_tokens(manager);
    const std::uint64_t limit = threshold(window);
    log->info("Auto-compaction check: {} tokens / {} threshold ({}% of {} context window)", tokens, limit,
              whole_percent(settings.compaction.threshold), window);
    if (tokens <= limit) {
      log->debug("Auto-compaction not needed");
      return;
    }
    // Without a model the summary would be a fixed text and the history lost.
    if (!manager.model()) {
      log->warn("Auto-compaction failed: {}", "no summary model configured");
      step(Step::CompactionFailed);
      return;
    }
    log->info("Auto-compaction triggered: {} tokens > {} threshold", tokens, limit);
    // Two layers come back: an error, or an optional that is empty when there was nothing to
    // compact. The outer one has to be tested before the inner one is read.
    auto compacted = core::session::compact(manager, false, settings.compaction, end.token);
    if (!compacted) {
      log->warn("Auto-compaction failed: {}", compacted.error().to_string());
      step(Step::CompactionFailed);
      return;
    }
    if (!*compacted) {
      log->debug("Auto-compaction not needed");
      return;
    }
    const core::session::CompactionResult& result = **compacted;
    log->info("Auto-compaction completed: {} entries removed, {} tokens saved", result.entries_removed,
              result.tokens_saved);
    step(Step::CompactionDone);
    step(Step::SavingLongTermMemory);
    step(Step::CallingLlmMemory);
    if (!result.long_term_memory.empty()) merge_memory(result.long_term_memory);
    step(Step::SyncingMessages);
    // Without this the agent would go on with the messages from before the compaction. It happens
    // even if the memory merge failed, as merge_memory reports its own errors and returns nothing;
    // a run without an agent skips it.
    if (end.agent) end.agent->replace_messages(result.messages);
    emit("auto_compaction", json{{"entries_removed", result.entries_removed},
                                 {"tokens_saved", result.tokens_saved},
                                 {"tokens_before", result.tokens_before},
                                 {"tokens_after", result.tokens_after}});
    end.run.debug(std::string(kCompactionComplete.in(chinese)));
  }

  // Ends in one of four ways: an error, a save, a skip because everything was already known, or
  // neither flag set, which passes without a log line or a further step.
  void merge_memory(const std::string& memory) const {
    const auto log = chat_log();
    step(Step::SavingLongTermMemory);
    auto merged = core::session::merge_memory_sections(memory);
    if (!merged) {
      log->warn("[Memory] Failed to save: {}", merged.error().to_string());
      step(Step::MemoryFailed);
    } else if (merged->saved) {
      log->info("[Memory] Saved to MEMORY.md");
      memory_saved();
    } else if (merged->all_duplicates) {
      log->info("[Memory] Skipped duplicate memory");
      step(Step::MemoryDuplicate);
    }
  }

  // The mode goes into the log line only; both callers get the same save. A result of false means
  // nothing was saved and is not reported as a failure.
  void save_memory(const char* mode) const {
    step(Step::SavingMemory);
    step(Step::CallingLlmMemory);
    auto saved = core::session::save_session_memory(manager, end.token);
    if (!saved) {
      chat_log()->warn("[Memory] Failed to save: {}", saved.error().to_string());
      step(Step::MemoryFailed);
    } else if (*saved) {
      chat_log()->info("[Memory] Saved session memory ({})", mode);
      memory_saved();
    }
  }
};

}  // namespace

ContextAction context_action(bool compaction_enabled, std::uint64_t tokens, std::uint64_t threshold) {
  // The subtraction is unsigned: for a threshold of 3999 it would wrap to a huge number and make
  // nearly every count look small. With 0 instead, no count lies below the near point, so even 0
  // tokens lead to a save.
  const std::uint64_t near = threshold < kNearMargin ? 0 : threshold - kNearMargin;
  const bool over = tokens > threshold;
  // Being over the threshold is tested first, because such a count is also past the near point and
  // would otherwise end as a mere save. With compaction disabled, it does end as one.
  if (compaction_enabled && over) return ContextAction::Compact;
  if (tokens < near) return ContextAction::Nothing;
  if (compaction_enabled) return ContextAction::SaveMemoryBeforeCompaction;
  return ContextAction::SaveMemoryManual;
}

// Does nothing without settings or when the session holds no manager. The lock is a local declared
// before the temporary Work, so it is released only after run has returned.
void close_run(const EndOfRun& end, const std::optional<core::config::Settings>& settings) {
  if (!settings) return;
  // The manager's field is held for the whole work: session operations are
  // serialised by it, and the summary requests are among them.
  auto manager = end.session->lock();
  if (!*manager) return;
  Work{end, *settings, **manager, is_chinese(settings->language)}.run();
}

}  // namespace vorl::app::chat
