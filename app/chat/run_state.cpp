// Claims and the status view of the chat's run state.
#include "app/chat/run_state.hpp"

namespace vorl::app::chat {

// Makes a run the current one, either directly or from the oldest queued message, and copies out
// the status values. These methods take no lock themselves; the caller holds the run state's.
RunTicket RunRecord::claim(Origin run_origin) {
  is_streaming = true;
  ++generation;
  token = base::CancelToken();
  origin = std::move(run_origin);
  current_operation = "Streaming";
  status = "Active";
  return RunTicket{generation, *token, origin};
}

std::optional<std::pair<RunTicket, QueuedMessage>> RunRecord::claim_next() {
  if (queue.empty()) return std::nullopt;
  QueuedMessage next = std::move(queue.front());
  queue.pop_front();
  // The origin is copied, because the message is returned whole beside its ticket.
  RunTicket ticket = claim(next.origin);
  return std::pair{std::move(ticket), std::move(next)};
}

RunStatus status_of(const RunRecord& record) {
  return RunStatus{record.is_streaming && record.token.has_value(), record.current_operation, record.status,
                   record.debug_info};
}

}  // namespace vorl::app::chat
