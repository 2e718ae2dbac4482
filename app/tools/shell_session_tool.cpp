// The persistent shell's tool.
#include "app/tools/shell_session_tool.hpp"

#include <fmt/format.h>

#include "agent/tool_results.hpp"
#include "app/tools/shell_output_event.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/tools/descriptions.hpp"

namespace vorl::app::tools {
namespace {

using core::tools::ToolFailure;
using core::tools::ToolOutput;
using nlohmann::json;

auto logger() { return base::log::get("vorl_agent_lib::tools::shell_session"); }

// Room left for the cut note below the agent's own cut.
constexpr std::size_t kCutNoteRoom = 120;

// The result text. Longer output than the agent keeps is cut here, with a
// note of its real size: cut by the agent, the note the shell's reply ends
// with would be cut away and the model told a size that is not the
// command's.
std::string result_text(const terminal::ExecResult& reply) {
  std::string text = fmt::format("Exit code: {}", reply.exit_code);
  if (reply.output.empty()) return text;
  text += "\n\n";
  if (text.size() + reply.output.size() <= agent::kMaxToolResultBytes) return text + reply.output;
  const std::string_view head =
      base::truncate_utf8(reply.output, agent::kMaxToolResultBytes - text.size() - kCutNoteRoom);
  text += head;
  if (!head.ends_with('\n')) text += '\n';
  const std::size_t printed = reply.printed != 0 ? reply.printed : reply.output.size();
  return text + fmt::format("[output cut: {} bytes in all, the first {} shown]", printed, head.size());
}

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
  return ToolOutput::text(result_text(*reply));
}

}  // namespace vorl::app::tools
