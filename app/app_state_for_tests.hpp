// Test support: the application state as a new process has it. Header only,
// so nothing of it is linked into the program.
#pragma once

#include "app/app_state.hpp"
#include "app/runtime.hpp"

namespace vorl::testing {

// Replaces every field with a fresh one at its initial value, once the
// background steps on the program's task runner have ended. Only while no
// command or poll of the test is still running.
inline void reset_app_state() {
  app::task_runner().wait_idle();
  const_cast<app::AppState&>(app::app_state()) = app::AppState{};
}

// A fresh state for the scope, and again when it ends.
struct FreshAppState {
  FreshAppState() { reset_app_state(); }
  ~FreshAppState() { reset_app_state(); }
  FreshAppState(const FreshAppState&) = delete;
  FreshAppState& operator=(const FreshAppState&) = delete;
};

}  // namespace vorl::testing
