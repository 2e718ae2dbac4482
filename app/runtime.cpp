// The process-wide task runner.
#include "app/runtime.hpp"

namespace vorl::app {

base::TaskRunner& task_runner() {
  static auto* runner = new base::TaskRunner();
  return *runner;
}

}  // namespace vorl::app
