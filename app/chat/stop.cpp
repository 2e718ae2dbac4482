// stop_streaming's steps.
#include "app/chat/stop.hpp"

#include "agent/agent.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/shell_interrupt.hpp"

namespace vorl::app::chat {
namespace {

// Ctrl+C reaches the shell before the token is cancelled, so the command
// sees the interrupt rather than the kill.
void interrupt_shell(const std::optional<base::CancelToken>& run) {
  if (!run) return;
  auto interrupted = interrupt_shell_for_run(*run);
  if (!interrupted) return;
  if (*interrupted) {
    chat_log()->info("[stop_streaming] PTY interrupt sent");
  } else {
    chat_log()->warn("[stop_streaming] Failed to interrupt PTY: {}", interrupted->error());
  }
}

}  // namespace

void stop_chat_run(const AppState& state) {
  const auto log = chat_log();
  log->info("[stop_streaming] Command received");
  log->info("[stop_streaming] Attempting to interrupt PTY command...");
  // A copy: the interrupt reaches the shell's own locks and may drop its last
  // handle, neither of which may happen under the run state's lock.
  const std::optional<base::CancelToken> run = state.run->lock()->token;
  interrupt_shell(run);

  log->info("[stop_streaming] Cancelling token...");
  bool cancelled = false;
  std::size_t dropped = 0;
  {
    auto record = state.run->lock();
    if (record->token) {
      record->token->cancel();
      record->token.reset();
      cancelled = true;
      record->debug_info = "Interrupted by user";
    }
    // The chain's end tells the page which messages go back to the composer;
    // one sent after this is queued anew and runs once the stopped run has ended.
    if (record->is_streaming) {
      for (const QueuedMessage& message : record->queue) {
        if (message.origin == Origin::window()) record->unsent.push_back(message.content);
      }
    }
    dropped = record->queue.size();
    record->queue.clear();
    record->current_operation = "Idle";
    record->status = "Stopped";
  }
  if (cancelled) {
    log->info("[stop_streaming] Token cancelled successfully");
  } else {
    log->info("[stop_streaming] No active token to cancel (task may have already completed)");
  }

  log->info("[stop_streaming] Calling agent.abort()...");
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) {
    agent->abort();
    log->info("[stop_streaming] Agent abort called");
  }
  log->info("[stop_streaming] State cleaned up");
  if (dropped > 0) log->info("[stop_streaming] Clearing message queue: {} messages", dropped);
  log->info("[stop_streaming] Done");
}

}  // namespace vorl::app::chat
