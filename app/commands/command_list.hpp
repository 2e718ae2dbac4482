// The program's command table: every front-end command whose body exists.
#pragma once

#include <vector>

#include "app/commands/command.hpp"

namespace vorl::app::commands {

[[nodiscard]] std::vector<CommandEntry> program_commands();

}  // namespace vorl::app::commands
