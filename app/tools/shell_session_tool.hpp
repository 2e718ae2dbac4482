// The agent's "bash" tool: runs one command line in the application's
// persistent shell, the one the terminal panel shows, and answers with the
// command's exit status and output.
#pragma once

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "core/tools/tool.hpp"

namespace vorl::app::tools {

// Looks the session up in `slot` on every call, so a shell that was ended and
// started again is used without rebuilding the tool. Usable from any thread.
class ShellSessionTool final : public core::tools::Tool {
 public:
  ShellSessionTool(AppHandle app, Field<std::shared_ptr<terminal::ShellSession>> slot)
      : app_(std::move(app)), slot_(std::move(slot)) {}

  [[nodiscard]] std::string_view name() const override { return "bash"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  // Every answer of the shell is a success ("Exit code: N", a blank line and
  // the output; output longer than the agent keeps is cut here and ends with
  // "[output cut: N bytes in all, the first M shown]", N what the command
  // printed); a cancelled call stops waiting and fails with "Command
  // cancelled", leaving the command to the Ctrl+C of the run's stop.
  [[nodiscard]] core::tools::ToolResult execute(nlohmann::json arguments,
                                                base::CancelToken token) const override;

 private:
  AppHandle app_;
  Field<std::shared_ptr<terminal::ShellSession>> slot_;
};

}  // namespace vorl::app::tools
