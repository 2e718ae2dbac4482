// The child environment without the catalogue's key variables.
#include "core/tools/child_environment.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/config/models.hpp"
#include "core/config/models_store.hpp"

// POSIX leaves this declaration to the program. It must stand outside the namespace to name the C
// library's variable.
extern char** environ;

namespace vorl::core::tools {

namespace {

// Models without a key variable are skipped, so no empty name enters the set.
void add_key_variables(const config::ModelsConfig& catalogue, std::set<std::string>& names) {
  for (const auto& [provider, settings] : catalogue.providers) {
    for (const config::ModelConfig& model : settings.models) {
      if (!model.api_key_env.empty()) names.insert(model.api_key_env);
    }
  }
}

}  // namespace

std::vector<std::string> key_variable_names() {
  // The set removes names shared by several models and yields them sorted, which the binary search
  // in child_environment() depends on.
  std::set<std::string> names;
  add_key_variables(config::default_models_config(), names);
  // A held catalogue takes precedence, and the file is then not read at all.
  if (auto held = config::held_models_config()) {
    add_key_variables(*held, names);
  } else if (auto loaded = config::load_models_config()) {
    add_key_variables(*loaded, names);
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> child_environment() {
  const std::vector<std::string> hidden = key_variable_names();
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // For an entry without "=", find gives npos and the whole entry counts as the name.
    const std::string_view name = text.substr(0, text.find('='));
    if (!std::ranges::binary_search(hidden, name, std::less<>())) env.emplace_back(text);
  }
  return env;
}

}  // namespace vorl::core::tools
