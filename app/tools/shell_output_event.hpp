// The shell_output event: one command and its result, announced to the page.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "base/rfc3339.hpp"

namespace vorl::app::tools {

// {"command", "output", "exit_code", "timestamp"}; the time is UTC ending in "Z".
[[nodiscard]] nlohmann::json shell_output_payload(const std::string& command, const std::string& output,
                                                  std::int32_t exit_code, base::UtcTime time);

// The payload at the current time, emitted as "shell_output".
void emit_shell_output(const AppHandle& app, const std::string& command, const std::string& output,
                       std::int32_t exit_code);

}  // namespace vorl::app::tools
