// The environment of every process the agent starts (the command tool's
// shell, the terminal's persistent shell): the program's own, less the
// variables that hold model keys, so a command cannot read or send them.
#pragma once

#include <string>
#include <vector>

namespace vorl::core::tools {

// Every `api_key_env` of the built-in catalogue and of the user's
// models.json, sorted and unique. The user's catalogue is the one this
// process last loaded or saved (config::held_models_config); only when it
// holds none yet is models.json read, once, through config::load_models_config.
// A catalogue that does not load leaves the built-in names alone.
// Thread-safe; blocking (it may read the file).
[[nodiscard]] std::vector<std::string> key_variable_names();

// The program's environment as "NAME=value" entries, in its order, less the
// entries named by key_variable_names().
[[nodiscard]] std::vector<std::string> child_environment();

}  // namespace vorl::core::tools
