// The environment of every process the agent starts: the program's own,
// less the variables that the model catalogue names as holding API keys.
#pragma once

#include <string>
#include <vector>

namespace vorl::core::tools {

// The key variables of every provider, built-in and configured.
[[nodiscard]] std::vector<std::string> key_variable_names();

// "NAME=value" entries of the process's environment without those variables.
[[nodiscard]] std::vector<std::string> child_environment();

}  // namespace vorl::core::tools
