// The program's command table. A command joins by one line here once its body
// exists; until then the page's call answers "Command {} not found".
#include "app/commands/command_list.hpp"

#include "app/browser/placement.hpp"
#include "app/browser/proxy_commands.hpp"
#include "app/browser/view_commands.hpp"
#include "app/commands/initialize.hpp"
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
      // Browser panel
      {"browser_init", &browser::browser_init_command},
      {"browser_is_initialized", &browser::browser_is_initialized_command},
      {"browser_close", &browser::browser_close_command},
      {"browser_show", &browser::browser_show_command},
      {"browser_hide", &browser::browser_hide_command},
      {"browser_set_bounds", &browser::browser_set_bounds_command},
      {"browser_sync_position", &browser::browser_sync_position_command},
      {"browser_reload_welcome", &browser::browser_reload_welcome_command},
      {"get_browser_proxy", &browser::get_browser_proxy_command},
      {"set_browser_proxy", &browser::set_browser_proxy_command},
      {"clear_browser_proxy", &browser::clear_browser_proxy_command},
  };
}

}  // namespace vorl::app::commands
