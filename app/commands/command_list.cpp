// The program's command table. A command joins by one line here once its body
// exists; until then the page's call answers "Command {} not found".
#include "app/commands/command_list.hpp"

#include "app/commands/initialize.hpp"
#include "app/commands/shell_commands.hpp"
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
      // Terminal
      {"shell_spawn", &shell_spawn_command},
      {"shell_input", &shell_input_command},
      {"shell_resize", &shell_resize_command},
      {"shell_interrupt", &shell_interrupt_command},
      {"shell_terminate", &shell_terminate_command},
      {"shell_subscribe_output", &shell_subscribe_output_command},
      {"shell_execute", &shell_execute_command},
  };
}

}  // namespace vorl::app::commands
