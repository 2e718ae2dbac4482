// The work that closes a successful run: the context is measured against the
// threshold, and memory is saved or the session compacted as the compaction
// settings ask, each step shown as a progress step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "app/chat/run_saves.hpp"
#include "app/chat/run_state.hpp"
#include "base/cancel.hpp"
#include "core/config/settings.hpp"

namespace vorl::agent {
class Agent;
}

namespace vorl::app::chat {

enum class ContextAction {
  Nothing,
  Compact,                     // compaction on, above the threshold
  SaveMemoryBeforeCompaction,  // compaction on, within 4000 tokens below it
  SaveMemoryManual,            // compaction off, from 4000 tokens below it up
};

// The branch for `tokens` against `threshold` (4000 below it is the near
// point, 0 when the threshold is smaller).
[[nodiscard]] ContextAction context_action(bool compaction_enabled, std::uint64_t tokens, std::uint64_t threshold);

struct EndOfRun {
  AppHandle app;
  RunWriter run;
  SessionField session;
  std::shared_ptr<agent::Agent> agent;  // the run's own; its messages follow a compaction
  base::CancelToken token;              // the run's: a stop ends the model requests too
};

// Needs the settings (a copy) and a session manager, else does nothing. Holds
// only the session-manager field, across the model requests; the page hears
// nothing of it once the run is no longer current.
void close_run(const EndOfRun& end, const std::optional<core::config::Settings>& settings);

}  // namespace vorl::app::chat
