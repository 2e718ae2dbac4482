// Initialisation: the run-once gate and the steps that build the backend.
// Each field is locked only for its own read or write; none is held across
// another step.
#include "app/commands/startup/initialize.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "agent/agent.hpp"
#include "app/chat/shell_interrupt.hpp"
#include "app/chat/task_store.hpp"
#include "app/commands/startup/skill_loader.hpp"
#include "app/commands/startup/startup_steps.hpp"
#include "app/prompts.hpp"
#include "app/runtime.hpp"
#include "app/terminal/shell_start.hpp"
#include "app/tools/tool_factories.hpp"
#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "core/config/memory.hpp"
#include "core/config/model_setup.hpp"
#include "core/config/models_store.hpp"
#include "core/config/paths.hpp"
#include "core/session/manager.hpp"
#include "core/tools/tool_sets.hpp"
#include "llm/registry.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using core::config::ModelsConfig;
using core::config::Settings;
using Outcome = std::expected<void, std::string>;

auto initialize_logger() { return base::log::get("vorl_agent_lib::commands"); }

std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

// A broken catalogue is left as it is; the backend goes on without models.
ModelsConfig load_catalogue() {
  auto catalogue = core::config::load_models_config();
  if (!catalogue) {
    initialize_logger()->error("Failed to load models config: {}", catalogue.error().to_string());
    catalogue = ModelsConfig{};
  }
  initialize_logger()->info("Models config loaded: {} providers", catalogue->providers.size());
  return std::move(*catalogue);
}

struct ConfiguredModel {
  llm::Model model;
  std::string api_key;
};

// The settings' model from the catalogue, with its key from the environment;
// none when the settings name none or the catalogue lacks it.
std::optional<ConfiguredModel> configured_model(const Settings& settings, const ModelsConfig& catalogue) {
  if (!settings.active_provider || !settings.active_model) return std::nullopt;
  const std::string& provider = *settings.active_provider;
  initialize_logger()->info("Configuring model: {} from provider: {}", *settings.active_model, provider);
  auto entry = core::config::find_model_config(catalogue, provider, *settings.active_model);
  if (!entry) return std::nullopt;
  if (const auto& user_agent = catalogue.providers.find(provider)->second.user_agent) {
    llm::set_user_agent(*user_agent);
  }
  std::string key = core::config::api_key_from_env(entry->api_key_env);
  // The name only: the value is a secret, and without it every request fails with a bare 401.
  if (key.empty()) initialize_logger()->warn("API key environment variable '{}' is empty", entry->api_key_env);
  llm::Model model = core::config::build_model(*entry, provider, key);
  return ConfiguredModel{std::move(model), std::move(key)};
}

// The shell, in the folder the tools work in. Without one the agent's "bash"
// answers that there is none until the terminal panel starts a shell.
void start_shell(const AppState& state, const fs::path& folder) {
  // A stop reaches whichever shell the state holds then: the panel may start
  // a new one later.
  chat::set_shell_interrupt([](const base::CancelToken& run) -> std::optional<std::expected<void, std::string>> {
    std::shared_ptr<terminal::ShellSession> shell = *app_state().shell_session->lock();
    if (!shell) return std::nullopt;
    return shell->interrupt_run(run);
  });
  auto session = terminal::start_shell_session(folder, [](const std::string& error) {
    initialize_logger()->warn("Failed to create shell session: {}, continuing without it", error);
  });
  if (!session) {
    initialize_logger()->error("Failed to create shell session in temp dir: {}", session.error());
    return;
  }
  // An earlier handle is released outside the field's lock.
  std::shared_ptr<terminal::ShellSession> earlier = std::exchange(*state.shell_session->lock(), std::move(*session));
  initialize_logger()->info("Shell session initialized");
}

void add_memory(const AppState& state) {
  const std::string memory = core::config::load_memory_context();
  if (base::trim_space(memory).empty()) {
    initialize_logger()->info("No memory content to load");
    return;
  }
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (!agent) return;
  agent->update_system_prompt([&](const std::string& prompt) { return prompt + memory_prompt_block(memory); });
  initialize_logger()->info("Loaded memory content ({} chars) into agent's system prompt", memory.size());
}

void install_tools(const AppState& state, const fs::path& folder) {
  auto tools = core::tools::create_startup_tools(folder, tools::application_tool_factories());
  std::shared_ptr<agent::Agent> agent = *state.agent->lock();
  if (agent) agent->set_tools(std::move(tools));
}

Outcome build_backend(const AppState& state) {
  initialize_logger()->info("Initializing Vorl Agent...");
  auto [settings, identity] = load_settings_step();
  initialize_logger()->info("Settings loaded: active_provider={}, active_model={}", base::debug_optional(settings.active_provider),
                 base::debug_optional(settings.active_model));
  initialize_logger()->info("Current identity: {}", identity);
  *state.settings->lock() = settings;
  *state.identity->lock() = identity;

  if (auto registered = llm::register_builtin_providers(); !registered) {
    initialize_logger()->error("Failed to register providers: {}", registered.error());
    return std::unexpected(registered.error());
  }
  const ModelsConfig catalogue = load_catalogue();
  *state.models_config->lock() = catalogue;

  core::session::ManagerOptions options;
  options.default_context_window = settings.default_context_tokens;
  auto created = core::session::create_session_manager(options);
  if (!created) {
    initialize_logger()->error("Failed to create session manager: {}", created.error().to_string());
    return std::unexpected(created.error().to_string());
  }
  std::shared_ptr<core::session::SessionManager> manager = std::move(*created);

  agent::AgentState agent_state = agent::default_agent_state();
  if (auto configured = configured_model(settings, catalogue)) {
    agent_state.model = configured->model;
    manager->set_summary_model(std::move(configured->model), std::move(configured->api_key));
  }
  agent_state.system_prompt =
      initial_build_prompt(is_chinese(settings.language), path_text(core::config::memory_file_path()),
                           path_text(core::config::memory_dir()));
  *state.session_manager->lock() = manager;
  *state.agent->lock() = std::make_shared<agent::Agent>(std::move(agent_state));

  add_memory(state);
  const fs::path folder = terminal::shell_start_folder();
  start_shell(state, folder);
  install_tools(state, folder);

  *state.tool_mode->lock() = "build";
  *state.provider->lock() = settings.active_provider;
  *state.model->lock() = settings.active_model;
  *state.api_type->lock() = settings.active_api_type;
  // Neither is waited for: a chat that starts sooner runs without the skills block.
  task_runner().spawn([state] { chat::load_tasks_at_startup(state); });
  task_runner().spawn([enabled = settings.skills, agent = state.agent, skills = state.skill_manager] {
    load_skill_manager(enabled, agent, skills);
  });
  initialize_logger()->info("Vorl Agent initialized successfully");
  return {};
}

// Runs the build unless one succeeded; a run under way is joined, not repeated.
Outcome run_once_until_success(const AppState& state) {
  std::promise<Outcome> promise;
  std::optional<std::shared_future<Outcome>> under_way;
  {
    auto initialization = state.initialization->lock();
    if (initialization->succeeded) {
      initialize_logger()->info("Already initialized, skipping");
      return {};
    }
    under_way = initialization->running;
    if (!under_way) initialization->running = promise.get_future().share();
  }
  // Waited for outside the lock, which the run takes again to finish.
  if (under_way) return under_way->get();
  Outcome result = [&]() -> Outcome {
    try {
      return build_backend(state);
    } catch (const std::exception& error) {
      // Whoever waits must hear of it, and the next call may try again.
      initialize_logger()->error("Initialization failed: {}", error.what());
      return std::unexpected(std::string(error.what()));
    }
  }();
  {
    auto initialization = state.initialization->lock();
    initialization->running.reset();
    initialization->succeeded = result.has_value();
  }
  promise.set_value(result);
  return result;
}

}  // namespace

CommandResult initialize(const AppState& state) {
  Outcome outcome = run_once_until_success(state);
  if (!outcome) return std::unexpected(std::move(outcome).error());
  return nlohmann::json();
}

CommandResult initialize_command(const CommandInput&) { return initialize(app_state()); }

}  // namespace vorl::app::commands
