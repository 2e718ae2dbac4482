// session_new and session_new_with_options: a summary of the conversation
// being left goes to the day's daily memory file, then the manager starts a
// new session and the agent an empty conversation.
#include <filesystem>
#include <memory>
#include <system_error>

#include "agent/agent.hpp"
#include "app/commands/args.hpp"
#include "app/commands/arg_records.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "app/commands/session/session_summary.hpp"
#include "app/prompts.hpp"
#include "app/tools/tool_factories.hpp"
#include "base/log_forms.hpp"
#include "base/unicode_text.hpp"
#include "core/config/core_error.hpp"
#include "core/config/memory.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/memory_save.hpp"
#include "core/skills/skill_manager.hpp"
#include "core/skills/skills_prompt.hpp"
#include "core/tools/tool_sets.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Reads the session still open in the manager, so it has to run before start_new_session replaces
// it. It returns nothing: without a manager or a summary block it does nothing, and a failed write
// is only logged, so the new session starts all the same.
void append_session_summary(const AppState& state, std::string_view command) {
  auto manager = state.session_manager->lock();
  if (!*manager) return;
  auto block = session_summary_block((*manager)->current_session_info(), core::session::memory_time_stamp());
  if (!block) return;
  if (auto saved = core::config::append_daily_memory_file(*block); !saved) {
    session_logger()->warn("[{}] Failed to save session memory: {}", command, core::config::CoreError::io(saved.error()).to_string());
  } else {
    session_logger()->info("[{}] Session memory saved to daily memory", command);
  }
}

// Starts the new session and empties the agent's conversation; answers the
// new session's id.
CommandResult start_new_session(const AppState& state, std::string_view command) {
  std::string id;
  {
    // The block ends the manager's lock before the agent's is taken, so the two are not held
    // together.
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    auto created = (*manager)->new_session(std::nullopt);
    if (!created) return std::unexpected(created.error().to_string());
    id = std::move(*created);
  }
  // Reached only after the manager has its new session; if that failed, the agent keeps its
  // conversation. Having no agent is no error.
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) {
    agent->clear_messages();
    session_logger()->info("[{}] Agent messages cleared", command);
  }
  return nlohmann::json(id);
}

// Runs last in both commands, so a session that could not be created leaves the status as it was.
void set_idle_status(const AppState& state) {
  auto record = state.run->lock();
  record->current_operation = "Idle";
  record->status = "Ready";
}

// The error_code overloads report failure instead of throwing, for example when the current folder
// has been deleted. The temporary folder then stands in, and if that fails too the path is empty.
fs::path working_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  if (error) folder = fs::temp_directory_path(error);
  return folder;
}

void set_tools(const AppState& state, const NewSessionOptions& options) {
  // Without a shell the agent's tools stay as they are.
  if (!*state.shell_session->lock()) return;
  // The tools are built before the agent's lock is taken, bound to the working folder at this
  // moment.
  auto tools = core::tools::create_tools_by_name(options.tools, working_folder(), tools::application_tool_factories());
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) {
    agent->set_tools(std::move(tools));
    session_logger()->info("[session_new_with_options] Tools set: {}", base::debug_quoted_list(options.tools));
  }
}

// Replaces the whole system prompt, while add_memory and add_skills append to it. It must
// therefore run before them, or their blocks would be lost.
void set_mode_prompt(const AppState& state) {
  bool chinese = false;
  {
    auto settings = state.settings->lock();
    // Without loaded settings the prompt is the non-Chinese one.
    chinese = settings->has_value() && is_chinese((*settings)->language);
  }
  // Only the exact text "plan" selects the plan prompt; every other mode gets the other one.
  const bool plan = *state.tool_mode->lock() == "plan";
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) {
    agent->set_system_prompt(std::string(new_session_mode_prompt(plan, chinese)));
  }
}

void add_memory(const AppState& state) {
  const std::string memory = core::config::load_memory_context();
  // A memory of nothing but white space adds no block, so the prompt does not end in an empty
  // section.
  if (base::trim_space(memory).empty()) return;
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return;
  // Hands over a function instead of a finished text, so the block is added to the prompt the
  // agent holds at that moment.
  agent->update_system_prompt([&](const std::string& prompt) { return prompt + new_session_memory_block(memory); });
  session_logger()->info("[session_new_with_options] Memory loaded into system prompt");
}

void add_skills(const AppState& state, const std::vector<std::string>& names) {
  // Stays locked to the end of the function, because the collected skills are bare pointers and
  // must remain valid while the prompt is built.
  auto skills = state.skill_manager->lock();
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!*skills || !agent) return;
  const std::vector<const core::skills::Skill*> loaded = core::skills::collect_skills(**skills);
  const std::string block = core::skills::build_skills_prompt(loaded, names);
  // An empty block would leave just a stray line break on the prompt.
  if (block.empty()) return;
  agent->update_system_prompt([&](const std::string& prompt) { return prompt + "\n" + block; });
  session_logger()->info("[session_new_with_options] Skills loaded into system prompt: {}",
                         base::debug_quoted_list(names));
}

// The order matters: hold the chat, summarise the old session, then replace it. The hold lasts
// until the function returns.
CommandResult session_new(const AppState& state, const AppHandle& app) {
  session_logger()->info("[session_new] Creating new session");
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  append_session_summary(state, "session_new");
  auto id = start_new_session(state, "session_new");
  if (!id) return id;
  set_idle_status(state);
  session_logger()->info("[session_new] New session created: {}", id->get<std::string>());
  return id;
}

// Follows session_new up to the new session, then sets up the agent: tools, the base prompt, and
// after it memory and skills as the options ask. These later steps report no errors, so once the
// session exists its id is answered.
CommandResult session_new_with_options(const AppState& state, const AppHandle& app, const NewSessionOptions& options) {
  session_logger()->info(
      "[session_new_with_options] Creating new session with options: tools={}, skills={}, load_memory={}",
      options.tools.size(), options.skills.size(), options.load_memory);
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  append_session_summary(state, "session_new_with_options");
  auto id = start_new_session(state, "session_new_with_options");
  if (!id) return id;
  set_tools(state, options);
  set_mode_prompt(state);
  if (options.load_memory) add_memory(state);
  if (!options.skills.empty()) add_skills(state, options.skills);
  set_idle_status(state);
  session_logger()->info("[session_new_with_options] New session created: {}", id->get<std::string>());
  return id;
}

}  // namespace

CommandResult session_new_command(const CommandInput& in) { return session_new(app_state(), in.app); }

CommandResult session_new_with_options_command(const CommandInput& in) {
  // The options are read before the chat is held, so malformed ones are refused with the old
  // session untouched.
  auto options = read_arg<NewSessionOptions>(in, "options", &read_new_session_options_from_value);
  if (!options) return std::unexpected(options.error());
  return session_new_with_options(app_state(), in.app, *options);
}

}  // namespace vorl::app::commands
