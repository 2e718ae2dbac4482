// The environment of the terminal's shell: the agent's child environment, a
// terminal type the panel's emulator understands, and a UTF-8 character type.
#pragma once

#include <string>
#include <vector>

namespace vorl::app::terminal {

// `inherited` ("NAME=value") with TERM=xterm-256color and, when the first of
// LC_ALL, LC_CTYPE and LANG that is set does not name UTF-8, LC_CTYPE=C.UTF-8
// in place of LC_ALL (which would override it).
[[nodiscard]] std::vector<std::string> shell_environment(std::vector<std::string> inherited);

}  // namespace vorl::app::terminal
