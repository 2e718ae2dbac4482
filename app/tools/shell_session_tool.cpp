// The persistent shell's tool.
#include "app/tools/shell_session_tool.hpp"

#include <fmt/format.h>

#include "app/tools/shell_output_event.hpp"
#include "base/log.hpp"
#include "core/tools/descriptions.hpp"

namespace vorl::app::tools {
namespace {

using core::tools::ToolFailure;
using core::tools::ToolOutput;
using nlohmann::json;

auto logger() { return base::log::get("vorl_agent_lib::tools::shell_session"); }

}  // namespace

std::string_view ShellSessionTool::description() const { return core::tools::kShellSessionDescription; }

json ShellSessionTool::parameters() const {
  return {{"type", "object"},
          {"properties",
           {{"command", {{"type", "string"}, {"description", "The shell command to execute"}}}}},
          {"required", {"command"}}};
}

core::tools::ToolResult ShellSessionTool::execute(json arguments, base::CancelToken token) const {
  const auto found = arguments.is_object() ? arguments.find("command") : arguments.end();
  if (found == arguments.end() || !found->is_string()) {
    return std::unexpected(ToolFailure("command must be a string"));
  }
  const std::string command = found->get<std::string>();
  logger()->debug("ShellSessionTool executing command: {}", command);
  auto session = *slot_->lock();
  if (!session) return std::unexpected(ToolFailure(kShellSessionNotInitialized));

  auto reply = session->execute(command, token);
  if (!reply) {
    if (reply.error() == terminal::kCommandCancelled) logger()->info("Command cancelled");
    return std::unexpected(ToolFailure(std::move(reply.error())));
  }
  emit_shell_output(app_, command, reply->output, reply->exit_code);
  if (reply->output.empty()) return ToolOutput::text(fmt::format("Exit code: {}", reply->exit_code));
  return ToolOutput::text(fmt::format("Exit code: {}\n\n{}", reply->exit_code, reply->output));
}

}  // namespace vorl::app::tools
