// The settings, catalogue and compaction commands.
#include "app/commands/settings/config_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/commands/args.hpp"
#include "app/commands/settings/settings_save.hpp"
#include "base/log.hpp"
#include "base/try.hpp"
#include "core/config/models_store.hpp"
#include "core/config/settings_store.hpp"
#include "core/session/records/reply_records.hpp"

namespace vorl::app::commands {
namespace {

using core::config::ModelConfig;
using core::config::ModelsConfig;

auto config_logger() { return base::log::get("vorl_agent_lib::commands::config"); }

// The model dialog's fields, as add_custom_model and update_model take them.
struct ModelForm {
  std::string provider;
  std::string model_id;
  std::string model_name;
  std::string api_key_env;
  std::string base_url;
  std::string api_type;
  std::uint32_t context_window = 0;
  std::uint32_t max_tokens = 0;
};

// Reads the fields one after another and gives back the error of a field that cannot be read, so
// no form is ever half filled when it reaches the catalogue. The two counts must fit an unsigned
// 32-bit integer: -1 and 1.5 are refused.
ArgResult<ModelForm> read_model_form(const CommandInput& in) {
  ModelForm form;
  form.provider = VORL_TRY(read_text(in, "provider"));
  form.model_id = VORL_TRY(read_text(in, "modelId"));
  form.model_name = VORL_TRY(read_text(in, "modelName"));
  form.api_key_env = VORL_TRY(read_text(in, "apiKeyEnv"));
  form.base_url = VORL_TRY(read_text(in, "baseUrl"));
  form.api_type = VORL_TRY(read_text(in, "apiType"));
  form.context_window = VORL_TRY(read_count(in, "contextWindow"));
  form.max_tokens = VORL_TRY(read_count(in, "maxTokens"));
  return form;
}

std::string provider_not_found(std::string_view provider) {
  return fmt::format("Provider {} not found", provider);
}

// The lock is a temporary that lives until the copy is made, so the caller gets a value of its own
// and holds nothing.
template <typename T>
T copy_of(const Field<T>& field) {
  return *field->lock();
}

// Whether the selection names this model; each field is held only for its copy.
bool is_current_model(const AppState& state, std::string_view provider, std::string_view model_id) {
  const auto current_provider = copy_of(state.provider);
  const auto current_model = copy_of(state.model);
  // Both parts must match, as one model id can stand under two providers. With nothing selected
  // the copies are empty optionals, which equal no name, not even an empty one.
  return current_provider == provider && current_model == model_id;
}

// Changes the loaded settings, if any, and saves them, holding the field.
template <typename Change>
CommandResult change_loaded_settings(const AppState& state, Change change) {
  // Held until the save returns, so nobody else can change the settings between the edit and the
  // write.
  auto settings = state.settings->lock();
  // Settings that are not loaded count as success here: there is nothing to bring into line, and
  // no file is written.
  if (!settings->has_value()) return nlohmann::json();
  change(**settings);
  return save_changed_settings(**settings);
}

// Builds a catalogue entry from the form. What the dialog does not ask for, such as price and
// reasoning, keeps ModelConfig's defaults; the input kinds are set to text.
ModelConfig custom_model(const ModelForm& form) {
  ModelConfig model;
  model.id = form.model_id;
  model.name = form.model_name;
  model.base_url = form.base_url;
  model.api_key_env = form.api_key_env;
  model.api_type = form.api_type;
  model.input = {"text"};
  model.context_window = form.context_window;
  model.max_tokens = form.max_tokens;
  return model;
}

// Holds the settings while the reply text is made from them, and answers with an error before they
// are loaded.
CommandReply get_settings(const AppState& state) {
  auto settings = state.settings->lock();
  if (!settings->has_value()) return std::unexpected(std::string(kSettingsNotLoaded));
  return JsonText{core::config::settings_reply_text(**settings)};
}

CommandReply get_models_config() {
  auto config = core::config::load_models_config();
  if (!config) return std::unexpected(config.error().to_string());
  return JsonText{core::session::providers_to_json(*config)};
}

// Appends the model under its provider, and the map's index operator creates the provider when the
// name is new. The selection and the loaded settings are left alone.
CommandResult add_custom_model(const ModelForm& form) {
  auto saved = core::config::update_models_config([&](ModelsConfig& config) -> std::expected<void, std::string> {
    // No test for an id already there: lookups take the first, so the older entry stays the one selected.
    config.providers[form.provider].models.push_back(custom_model(form));
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  config_logger()->info("Model updated: {}", form.model_id);
  return nlohmann::json();
}

// Changes the first model with the form's id and leaves any later one with the same id as it was.
// A missing provider or model gives an error, which update_model passes on as its reply.
std::expected<void, std::string> edit_model(ModelsConfig& config, const ModelForm& form) {
  auto provider = config.providers.find(form.provider);
  if (provider == config.providers.end()) return std::unexpected(provider_not_found(form.provider));
  auto& models = provider->second.models;
  auto model = std::find_if(models.begin(), models.end(),
                            [&](const ModelConfig& candidate) { return candidate.id == form.model_id; });
  if (model == models.end()) {
    return std::unexpected(fmt::format("Model {} not found in provider {}", form.model_id, form.provider));
  }
  // Six fields are overwritten one by one instead of replacing the entry by custom_model(form),
  // which would reset its price, reasoning and input kinds.
  model->name = form.model_name;
  model->base_url = form.base_url;
  model->api_key_env = form.api_key_env;
  model->api_type = form.api_type;
  model->context_window = form.context_window;
  model->max_tokens = form.max_tokens;
  return {};
}

CommandResult update_model(const AppState& state, const ModelForm& form) {
  auto saved = core::config::update_models_config([&](ModelsConfig& config) { return edit_model(config, form); });
  if (!saved) return std::unexpected(saved.error());
  // Reached only after the catalogue is saved, so a failed edit never touches the settings. A
  // failed settings save is reported, but the catalogue edit before it stays.
  if (is_current_model(state, form.provider, form.model_id)) {
    // The state's api_type stays: the agent keeps the old model until it is selected again.
    auto changed = change_loaded_settings(
        state, [&](core::config::Settings& settings) { settings.active_api_type = form.api_type; });
    if (!changed) return changed;
  }
  config_logger()->info("Model updated: {}", form.model_id);
  return nlohmann::json();
}

std::expected<void, std::string> remove_model(ModelsConfig& config, std::string_view provider_name,
                                              std::string_view model_id) {
  auto provider = config.providers.find(provider_name);
  if (provider == config.providers.end()) return std::unexpected(provider_not_found(provider_name));
  // Takes out every model with this id, unlike edit_model, which stops at the first. An id that is
  // not there removes nothing and still counts as success.
  std::erase_if(provider->second.models, [&](const ModelConfig& model) { return model.id == model_id; });
  // A provider whose last model goes is dropped with its own data, such as its user agent. The
  // iterator is invalid from here on and is not used again.
  if (provider->second.models.empty()) config.providers.erase(provider);
  return {};
}

// Removes the model from the catalogue first and then, if it was the selected one, clears the
// selection in the running state and in the saved settings. Each state lock ends with its own
// statement, before the settings are taken.
CommandResult delete_model(const AppState& state, const std::string& provider, const std::string& model_id) {
  auto saved = core::config::update_models_config(
      [&](ModelsConfig& config) { return remove_model(config, provider, model_id); });
  if (!saved) return std::unexpected(saved.error());
  if (is_current_model(state, provider, model_id)) {
    *state.provider->lock() = std::nullopt;
    *state.model->lock() = std::nullopt;
    *state.api_type->lock() = std::nullopt;
    // The state fields and the settings both record the selection, so both are cleared; otherwise
    // the saved settings would still name the deleted model.
    auto changed = change_loaded_settings(state, [](core::config::Settings& settings) {
      settings.active_provider = std::nullopt;
      settings.active_model = std::nullopt;
      settings.active_api_type = std::nullopt;
    });
    if (!changed) return changed;
  }
  config_logger()->info("Model deleted: {} from provider {}", model_id, provider);
  return nlohmann::json();
}

// Unlike change_loaded_settings, this reports settings that are not loaded as an error, since the
// switch would have nowhere to go. The lock is kept through the save.
CommandResult set_compaction_enabled(const AppState& state, bool enabled) {
  auto settings = state.settings->lock();
  if (!settings->has_value()) return std::unexpected(std::string(kSettingsNotLoaded));
  (**settings).compaction.enabled = enabled;
  // The end-of-run check reads the loaded settings, so a failed save still takes effect.
  if (auto saved = core::config::save_settings(**settings); !saved) {
    return std::unexpected(saved.error().to_string());
  }
  config_logger()->info("Compaction set to: {}", enabled);
  return nlohmann::json();
}

}  // namespace

CommandReply get_settings_command(const CommandInput&) { return get_settings(app_state()); }

CommandReply get_models_config_command(const CommandInput&) { return get_models_config(); }

// The form is read in full before the catalogue is opened, so a bad argument leaves the file as it
// was.
CommandResult add_custom_model_command(const CommandInput& in) {
  return add_custom_model(VORL_TRY(read_model_form(in)));
}

CommandResult update_model_command(const CommandInput& in) {
  return update_model(app_state(), VORL_TRY(read_model_form(in)));
}

// Needs just the two names that identify a model, so it reads them itself and not through the
// form.
CommandResult delete_model_command(const CommandInput& in) {
  const std::string provider = VORL_TRY(read_text(in, "provider"));
  const std::string model_id = VORL_TRY(read_text(in, "modelId"));
  return delete_model(app_state(), provider, model_id);
}

CommandResult set_compaction_enabled_command(const CommandInput& in) {
  return set_compaction_enabled(app_state(), VORL_TRY(read_flag(in, "enabled")));
}

}  // namespace vorl::app::commands
