// The task runner that command bodies and background steps run on.
#pragma once

#include "base/task_runner.hpp"

namespace vorl::app {

// Process-wide, created on first use and never destroyed: the process may end
// while bodies still run, and nothing waits for them at exit.
base::TaskRunner& task_runner();

}  // namespace vorl::app
