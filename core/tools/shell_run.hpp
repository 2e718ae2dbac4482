// Runs one script under /bin/bash in its own process group, collecting
// standard output and standard error, bounded by a time-out and a
// cancellation token; on either the whole group is ended and reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "base/cancel.hpp"

namespace vorl::core::tools {

inline constexpr const char* kShellPath = "/bin/bash";
inline constexpr const char* kBashLogTarget = "vorl_ai_core::tools::bash";

struct ShellOutput {
  std::string bytes;      // the head of what the stream carried
  bool overflow = false;  // more came than was kept
  std::size_t lines = 0;
};

struct ShellRun {
  enum class End { Exited, TimedOut, Cancelled };
  End end = End::Exited;
  int exit_code = 0;  // 128 + signal number for a process ended by a signal
  ShellOutput out;
  ShellOutput err;
};

struct ShellRequest {
  std::string script;
  std::filesystem::path cwd;
  std::chrono::milliseconds timeout{0};
  std::size_t keep_bytes = 0;  // per stream; the rest is read and dropped
};

// Fails with the spawn, read or wait error text; a time-out or cancellation
// is a run with that end (the group has been killed and the shell reaped). A
// token cancelled before the call spawns nothing.
[[nodiscard]] std::expected<ShellRun, std::string> run_shell(const ShellRequest& request,
                                                             const base::CancelToken& token);

}  // namespace vorl::core::tools
