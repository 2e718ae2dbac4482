// The process-wide application state.
#include "app/app_state.hpp"

#include "agent/agent.hpp"
#include "app/terminal/shell_session.hpp"
#include "core/session/manager.hpp"

namespace vorl::app {

const AppState& app_state() {
  // Never destroyed: bodies and background steps may still hold fields at exit.
  static auto* state = new AppState();
  return *state;
}

}  // namespace vorl::app
