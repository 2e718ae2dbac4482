// Building and emitting the shell_output event.
#include "app/tools/shell_output_event.hpp"

namespace vorl::app::tools {

nlohmann::json shell_output_payload(const std::string& command, const std::string& output,
                                    std::int32_t exit_code, base::UtcTime time) {
  return {{"command", command},
          {"output", output},
          {"exit_code", exit_code},
          {"timestamp", base::format_utc_timestamp(time)}};
}

void emit_shell_output(const AppHandle& app, const std::string& command, const std::string& output,
                       std::int32_t exit_code) {
  app.emit("shell_output", shell_output_payload(command, output, exit_code, base::utc_now()));
}

}  // namespace vorl::app::tools
