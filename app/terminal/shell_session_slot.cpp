// The process-wide shell-session slot.
#include "app/terminal/shell_session_slot.hpp"

namespace vorl::app {

ShellSessionSlot& shell_session_slot() {
  static auto* slot = new ShellSessionSlot();
  return *slot;
}

}  // namespace vorl::app
