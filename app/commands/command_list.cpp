// The program's command table. A command joins by one line here once its body
// exists; until then the page's call answers "Command {} not found".
#include "app/commands/command_list.hpp"

#include "app/browser/page_commands.hpp"
#include "app/browser/placement.hpp"
#include "app/browser/proxy_commands.hpp"
#include "app/browser/view_commands.hpp"
#include "app/commands/chat/chat_commands.hpp"
#include "app/commands/settings/config_commands.hpp"
#include "app/commands/editor/editor_files.hpp"
#include "app/commands/editor/file_watch_commands.hpp"
#include "app/commands/feishu/feishu_commands.hpp"
#include "app/commands/startup/initialize.hpp"
#include "app/commands/memory/memory_commands.hpp"
#include "app/commands/settings/model_selection.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/shell/shell_commands.hpp"
#include "app/commands/skills/skill_commands.hpp"
#include "app/commands/chat/status.hpp"
#include "app/commands/tasks/task_commands.hpp"
#include "app/commands/settings/ui_preferences.hpp"
#include "app/commands/wiki/wiki_commands.hpp"

namespace vorl::app::commands {

// Builds the table that ties each name the page calls to the function that runs it. The list is
// made anew on each call and handed over by value, so a dispatcher or a test harness owns its
// copy. The name string is what a call is matched by, not the function's name:
// get_today_memory_path_cmd runs get_today_memory_path_command. A name added here must also stand
// in the front-end's contract table, or the contract test fails.
std::vector<CommandEntry> program_commands() {
  // Each entry is filled by position: name, function, then the ordered flag, which stays false
  // when left out. A new field placed before the flag in CommandEntry would therefore change what
  // the third value means. Only send_gui_message sets it, since two messages sent one right after
  // the other run as separate tasks and the second could otherwise reach the chat's intake first.
  // Calls of the other commands take no turns and may overlap, even two of the same command.
  // Functions that return a CommandResult fit in as well, because their result converts to the
  // CommandReply that CommandFn answers.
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
      // Editor files
      {"open_file_dialog", &open_file_dialog_command},
      {"save_file", &save_file_command},
      {"overwrite_file", &overwrite_file_command},
      {"editor_watch", &editor_watch_command},
      {"editor_unwatch", &editor_unwatch_command},
      {"save_as_pdf", &save_as_pdf_command},
      {"save_file_dialog", &save_file_dialog_command},
      {"save_html", &save_html_command},
      // Browser panel
      {"browser_init", &browser::browser_init_command},
      {"browser_is_initialized", &browser::browser_is_initialized_command},
      {"browser_close", &browser::browser_close_command},
      {"browser_show", &browser::browser_show_command},
      {"browser_hide", &browser::browser_hide_command},
      {"browser_focus", &browser::browser_focus_command},
      {"browser_set_bounds", &browser::browser_set_bounds_command},
      {"browser_sync_position", &browser::browser_sync_position_command},
      {"browser_reload_welcome", &browser::browser_reload_welcome_command},
      {"get_browser_proxy", &browser::get_browser_proxy_command},
      {"set_browser_proxy", &browser::set_browser_proxy_command},
      {"clear_browser_proxy", &browser::clear_browser_proxy_command},
      {"browser_open", &browser::browser_open_command},
      {"browser_snapshot", &browser::browser_snapshot_command},
      {"browser_click", &browser::browser_click_command},
      {"browser_fill", &browser::browser_fill_command},
      {"browser_get_text", &browser::browser_get_text_command},
      {"browser_get_url", &browser::browser_get_url_command},
      {"browser_get_title", &browser::browser_get_title_command},
      {"browser_get_content", &browser::browser_get_content_command},
      {"browser_back", &browser::browser_back_command},
      {"browser_forward", &browser::browser_forward_command},
      {"browser_scroll", &browser::browser_scroll_command},
      {"browser_wait_for_element", &browser::browser_wait_for_element_command},
      {"browser_wait_for_navigation", &browser::browser_wait_for_navigation_command},
      {"browser_wait_for_text", &browser::browser_wait_for_text_command},
      {"browser_text_result", &browser::browser_text_result_command},
      {"save_snapshot_result", &browser::save_snapshot_result_command},
      // Chat driver
      {"send_gui_message", &send_gui_message_command, true},
      {"stop_streaming", &stop_streaming_command},
      {"set_model", &set_model_command},
      {"set_tool_mode", &set_tool_mode_command},
      // Scheduled tasks
      {"get_tasks", &get_tasks_command},
      {"save_tasks", &save_tasks_command},
      {"create_task_session", &create_task_session_command},
      {"execute_task_message", &execute_task_message_command},
      {"is_task_running", &is_task_running_command},
      {"get_current_task_session_id", &get_current_task_session_id_command},
      // Session commands
      {"session_new", &session_new_command},
      {"session_new_with_options", &session_new_with_options_command},
      {"session_resume", &session_resume_command},
      {"session_list", &session_list_command},
      {"session_load", &session_load_command},
      {"get_current_session_info", &get_current_session_info_command},
      {"session_save", &session_save_command},
      {"session_fork", &session_fork_command},
      {"session_fork_at", &session_fork_at_command},
      {"session_navigate_to", &session_navigate_to_command},
      {"session_navigate_with_summary", &session_navigate_with_summary_command},
      {"session_get_tree", &session_get_tree_command},
      {"session_compact", &session_compact_command},
      {"export_session", &export_session_command},
      {"get_agent_messages", &get_agent_messages_command},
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
      {"execute_skill", &execute_skill_command},
      // Settings and identity
      {"get_settings", &get_settings_command},
      {"get_current_identity", &get_current_identity_command},
      // Model catalogue and compaction
      {"get_models_config", &get_models_config_command},
      {"add_custom_model", &add_custom_model_command},
      {"update_model", &update_model_command},
      {"delete_model", &delete_model_command},
      {"set_compaction_enabled", &set_compaction_enabled_command},
      // Memory files
      {"read_today_memory", &read_today_memory_command},
      {"write_memory", &write_memory_command},
      {"append_daily_memory", &append_daily_memory_command},
      {"get_today_memory_path_cmd", &get_today_memory_path_command},
      {"read_memory", &read_memory_command},
      {"append_to_memory", &append_to_memory_command},
      {"search_memory", &search_memory_command},
      {"list_memory_files", &list_memory_files_command},
      {"read_memory_file", &read_memory_file_command},
      {"read_memory_for_session", &read_memory_for_session_command},
      {"get_memory_file_path_cmd", &get_memory_file_path_command},
      // Feishu bridge
      {"start_feishu", &start_feishu_command},
      {"get_feishu_config", &get_feishu_config_command},
      {"get_feishu_status", &get_feishu_status_command},
      {"stop_feishu", &stop_feishu_command},
      {"send_feishu_message", &send_feishu_message_command},
  };
}

}  // namespace vorl::app::commands
