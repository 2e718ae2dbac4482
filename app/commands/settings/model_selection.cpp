// Model selection.
#include "app/commands/settings/model_selection.hpp"

#include <chrono>

#include <fmt/format.h>

#include "agent/agent.hpp"
#include "app/commands/args.hpp"
#include "app/runtime.hpp"
#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "core/config/model_setup.hpp"
#include "core/config/models_store.hpp"
#include "core/config/settings_store.hpp"
#include "core/session/manager.hpp"

namespace vorl::app::commands {
namespace {

// Switches the agent to another model: checks and lookups first, then changes in memory, then a
// save in the background. All refusals come before the first change, so a failed call leaves the
// agent, the session manager, the status values and the settings as they were. Each lock is held
// for its own step only. The answer tells that the change was applied, not that it reached the
// disk.
auto logger() { return base::log::get("vorl_agent_lib::commands::agent"); }

// Saves the settings as they stand when the task runs, under their lock.
void save_model_selection(const AppState& state) {
  // The task holds its own copy of the settings handle, since the reference to state may not
  // outlive this call. A failed save is only logged, as set_model does not wait for it.
  task_runner().spawn([settings = state.settings] {
    auto current = settings->lock();
    if (!current->has_value()) return;
    if (auto saved = core::config::save_settings(**current); saved) {
      logger()->info("[set_model] Settings saved successfully");
    } else {
      logger()->error("[set_model] Failed to save settings: {}", saved.error().to_string());
    }
  });
}

}  // namespace

CommandResult set_model(const AppState& state, const std::string& provider, const std::string& model_id) {
  const auto log = logger();
  log->info("set_model called: provider={}, model_id={}", provider, model_id);
  const auto started = std::chrono::steady_clock::now();
  // Counted from the start of the call, so the logged times grow from step to step.
  auto elapsed = [&] { return base::elapsed_text(std::chrono::steady_clock::now() - started); };

  if (state.run->lock()->is_streaming) return std::unexpected(std::string("Agent is busy, cannot change model"));
  auto catalogue = core::config::load_models_config();
  if (!catalogue) {
    return std::unexpected(fmt::format("Failed to load models config: {}", catalogue.error().to_string()));
  }
  auto entry = core::config::find_model_config(*catalogue, provider, model_id);
  if (!entry) return std::unexpected(fmt::format("Model {} not found in provider {}", model_id, provider));

  const std::string key = core::config::api_key_from_env(entry->api_key_env);
  // An empty key does not stop the switch: the model is built with it and the call goes on.
  if (key.empty()) log->warn("API key environment variable '{}' is empty", entry->api_key_env);
  const llm::Model model = core::config::build_model(*entry, provider, key);
  log->info("[set_model] Created model config: {}", elapsed());

  // The copied pointer keeps the agent alive once its lock is released, which is before this call.
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) agent->set_model(model);
  log->info("[set_model] Updated agent model: {}", elapsed());
  // The threshold and the summaries follow the chosen model.
  if (auto manager = state.session_manager->lock(); *manager) (*manager)->set_summary_model(model, key);

  *state.provider->lock() = provider;
  *state.model->lock() = model_id;
  *state.api_type->lock() = entry->api_type;
  log->info("[set_model] Updated state variables: {}", elapsed());

  bool loaded = false;
  {
    auto settings = state.settings->lock();
    if (settings->has_value()) {
      (*settings)->active_provider = provider;
      (*settings)->active_model = model_id;
      (*settings)->active_api_type = entry->api_type;
      loaded = true;
    }
  }
  // The settings lock is released by here, as the task takes the same lock. With no settings
  // loaded nothing is saved, and the choice lasts in memory only.
  if (loaded) save_model_selection(state);
  log->info("[set_model] Completed: {}", elapsed());
  log->info("Model set to {} from provider {} with api_type {}", model_id, provider, entry->api_type);
  return nlohmann::json();
}

CommandResult set_model_command(const CommandInput& in) {
  auto provider = read_text(in, "provider");
  if (!provider) return std::unexpected(provider.error());
  auto model_id = read_text(in, "modelId");
  if (!model_id) return std::unexpected(model_id.error());
  return set_model(app_state(), *provider, *model_id);
}

}  // namespace vorl::app::commands
