// Programs a test starts beside itself: with changes to its environment and
// the signal dispositions a shell gives, its outputs where the test wants
// them; or run to their end with their standard output read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace vorl::testing {

// An output left closed in the child (for `start_process`).
inline constexpr int kClosedOutput = -2;

// This process's environment with `changes` ("NAME=value") put over it, a
// later change to a name over an earlier one.
[[nodiscard]] std::vector<std::string> environment_with(const std::vector<std::string>& changes);

// Starts `argv` with `environment` and default signal dispositions (this
// process may ignore SIGPIPE once a web view ran here); its standard output
// and error go to `out_fd` and `err_fd` when given (`kClosedOutput`: closed).
[[nodiscard]] std::expected<pid_t, std::string> start_process(std::vector<std::string> argv,
                                                              std::vector<std::string> environment, int out_fd = -1,
                                                              int err_fd = -1);

// Runs `argv` with `changes` over the environment to its end: its standard
// output, or an error with that output when it failed.
[[nodiscard]] std::expected<std::string, std::string> run_to_end(std::vector<std::string> argv,
                                                                 const std::vector<std::string>& changes = {});

// Ends `pid`: SIGTERM, then SIGKILL after `grace`; reaped either way.
void end_process(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(1));

}  // namespace vorl::testing
