// Building and emitting the shell_output event.
#include "app/tools/shell_output_event.hpp"

#include "base/json/writer.hpp"

namespace vorl::app::tools {

// Writes a command, its output, exit code and time as one JSON object, key by key in a fixed
// order, and hands the finished text to the application handle as an event.
std::string shell_output_payload(const std::string& command, const std::string& output, std::int32_t exit_code,
                                 base::UtcTime time) {
  base::json::Writer w;
  w.begin_object();
  w.key("command");
  w.string(command);
  w.key("output");
  w.string(output);
  w.key("exit_code");
  w.integer(exit_code);
  w.key("timestamp");
  w.string(base::format_utc_timestamp(time));
  w.end_object();
  return w.take();
}

void emit_shell_output(const AppHandle& app, const std::string& command, const std::string& output,
                       std::int32_t exit_code) {
  // The clock is read only here; the payload function takes the time as an argument, so equal
  // inputs give equal text.
  app.emit_text("shell_output", shell_output_payload(command, output, exit_code, base::utc_now()));
}

}  // namespace vorl::app::tools
