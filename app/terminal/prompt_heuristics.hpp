// Text tests on console output: does it end at a prompt, does it ask for a
// password, is a command a full-screen program, and the result text of a
// command. Pure functions; each strips terminal codes first. The session uses
// them where it has no marks of its own: for the prompts of programs started
// in the shell, and with a shell that prints none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorl::app::terminal {

// The output ends at a shell, client or interpreter prompt.
[[nodiscard]] bool detect_prompt(std::string_view output);

// Somewhere in the output a program asks for a password or pass phrase.
[[nodiscard]] bool detect_password_prompt(std::string_view output);

// The refusal text when the command's first word names a full-screen program.
[[nodiscard]] std::optional<std::string> check_interactive_command(std::string_view command);

// The output without the echoed command line, trailing blank lines and the
// final prompt line.
[[nodiscard]] std::string clean_command_output(std::string_view output, std::string_view command);

}  // namespace vorl::app::terminal
