// The program's command table. A command joins by one line here once its body
// exists; until then the page's call answers "Command {} not found".
#include "app/commands/command_list.hpp"

#include "app/commands/chat_commands.hpp"
#include "app/commands/initialize.hpp"
#include "app/commands/model_selection.hpp"
#include "app/commands/skill_commands.hpp"
#include "app/commands/status.hpp"
#include "app/commands/ui_preferences.hpp"
#include "app/commands/wiki_commands.hpp"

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
      // Knowledge base
      {"wiki_root", &wiki_root_command},
      {"wiki_list", &wiki_list_command},
      {"wiki_read", &wiki_read_command},
      {"wiki_write", &wiki_write_command},
      {"wiki_search", &wiki_search_command},
      {"wiki_new_daily", &wiki_new_daily_command},
      {"wiki_backlinks", &wiki_backlinks_command},
      {"wiki_ingest", &wiki_ingest_command},
      {"wiki_list_raw", &wiki_list_raw_command},
      {"wiki_stats", &wiki_stats_command},
      {"wiki_block_info", &wiki_block_info_command},
      {"wiki_compile_prompt", &wiki_compile_prompt_command},
      // Skills
      {"get_skills", &get_skills_command},
      {"create_skill", &create_skill_command},
  };
}

}  // namespace vorl::app::commands
