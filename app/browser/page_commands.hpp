// The front-end's page commands: the page operations under their argument
// keys ("url", "refElem", "text", "selector", "direction", "timeoutMs"),
// answering null, a text, true for a wait, or the snapshot's list. And the
// two result commands, through which an answer reaches the request whose
// "id" it names, and no other.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::browser {

[[nodiscard]] commands::CommandResult browser_open_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandReply browser_snapshot_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_click_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_fill_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_get_text_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_get_url_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_get_title_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_get_content_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_back_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_forward_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_scroll_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_wait_for_element_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_wait_for_navigation_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_wait_for_text_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult browser_text_result_command(const commands::CommandInput& in);
[[nodiscard]] commands::CommandResult save_snapshot_result_command(const commands::CommandInput& in);

}  // namespace vorl::app::browser
