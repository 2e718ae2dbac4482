// The shell_output event: one command and its result, announced to the page.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_handle.hpp"
#include "base/rfc3339.hpp"

namespace vorl::app::tools {

// The compact payload text, keys in this order: "command", "output",
// "exit_code", "timestamp"; the time is UTC ending in "Z".
[[nodiscard]] std::string shell_output_payload(const std::string& command, const std::string& output,
                                               std::int32_t exit_code, base::UtcTime time);

// The payload at the current time, emitted as "shell_output".
void emit_shell_output(const AppHandle& app, const std::string& command, const std::string& output,
                       std::int32_t exit_code);

}  // namespace vorl::app::tools
