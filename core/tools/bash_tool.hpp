// The core "bash" tool: runs one command line under /bin/bash in the working
// folder, with a time-out, and answers with the exit code and the output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/tools/core_tool.hpp"

namespace vorl::core::tools {

inline constexpr std::uint64_t kMaxTimeoutSecs = 600;
inline constexpr std::size_t kOutputLimit = 10000;

// The call's `timeout` when it is written as a non-negative integer, at most
// kMaxTimeoutSecs; `default_secs` for anything else or none.
[[nodiscard]] std::uint64_t effective_timeout_secs(const nlohmann::json& arguments,
                                                   std::uint64_t default_secs);

// The first `limit` characters of `output` and "...\n[truncated]" when it is
// longer than `limit` bytes (or `cut` says more was dropped); else `output`.
[[nodiscard]] std::string limit_output(std::string output, std::size_t limit, bool cut = false);

// Each call runs its own process.
class BashTool final : public CoreTool {
 public:
  BashTool(std::filesystem::path cwd, std::optional<std::string> command_preamble,
           std::uint64_t default_timeout_secs, bool allow_dangerous);

  [[nodiscard]] nlohmann::json parameters() const override;
  // A cancelled call ends the command's whole process group and fails with
  // "Command cancelled".
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;

  [[nodiscard]] const std::optional<std::string>& command_preamble() const {
    return command_preamble_;
  }
  [[nodiscard]] std::uint64_t default_timeout_secs() const { return default_timeout_secs_; }
  [[nodiscard]] bool allow_dangerous() const { return allow_dangerous_; }

 private:
  std::optional<std::string> command_preamble_;
  std::uint64_t default_timeout_secs_;
  bool allow_dangerous_;
};

}  // namespace vorl::core::tools
