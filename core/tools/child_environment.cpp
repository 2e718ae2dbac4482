// The key variables come from the built-in catalogue and models.json.
#include "core/tools/child_environment.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/config/models.hpp"
#include "core/config/models_store.hpp"
#include "core/config/paths.hpp"

extern char** environ;

namespace vorl::core::tools {
namespace {

void add_names(const config::ModelsConfig& config, std::vector<std::string>& names) {
  for (const auto& [provider, entry] : config.providers) {
    for (const auto& model : entry.models) {
      if (!model.api_key_env.empty()) names.push_back(model.api_key_env);
    }
  }
}

}  // namespace

std::vector<std::string> key_variable_names() {
  std::vector<std::string> names;
  add_names(config::default_models_config(), names);
  std::error_code error;
  if (std::filesystem::exists(config::models_config_path(), error)) {
    if (auto loaded = config::load_models_config()) add_names(*loaded, names);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> child_environment() {
  const std::vector<std::string> keys = key_variable_names();
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!std::binary_search(keys.begin(), keys.end(), name, std::less<>())) env.emplace_back(text);
  }
  return env;
}

}  // namespace vorl::core::tools
