// The one task session the application state holds: a scheduled task's own
// agent and session, apart from the chat's.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/locked.hpp"

namespace vorl::agent {
class Agent;
}
namespace vorl::core::session {
class SessionManager;
}

namespace vorl::app::chat {

struct TaskSession {
  std::string task_id;
  std::string task_name;
  std::string session_id;
  // Held for the whole of a run, so a second run of the session waits its turn.
  std::shared_ptr<base::Locked<std::shared_ptr<agent::Agent>>> agent;
  std::shared_ptr<base::Locked<std::shared_ptr<core::session::SessionManager>>> session;
  // A session no run has taken up goes stale after a while (see task_sessions.hpp).
  std::chrono::steady_clock::time_point prepared_at;
  bool taken_up = false;
};

}  // namespace vorl::app::chat
