// The program's command table. A command joins by one line here once its body
// exists; until then the page's call answers "Command {} not found".
#include "app/commands/command_list.hpp"

#include "app/commands/chat_commands.hpp"
#include "app/commands/initialize.hpp"
#include "app/commands/model_selection.hpp"
#include "app/commands/status.hpp"
#include "app/commands/ui_preferences.hpp"

namespace vorl::app::commands {

std::vector<CommandEntry> program_commands() {
  return {
      // Application shell
      {"initialize", &initialize_command},
      {"get_status", &get_status_command},
      {"quit_app", &quit_app_command},
      {"get_ui_language", &get_ui_language_command},
      {"set_ui_language", &set_ui_language_command},
      {"set_ui_theme", &set_ui_theme_command},
      // Chat driver
      {"send_gui_message", &send_gui_message_command},
      {"stop_streaming", &stop_streaming_command},
      {"set_model", &set_model_command},
      {"set_tool_mode", &set_tool_mode_command},
  };
}

}  // namespace vorl::app::commands
