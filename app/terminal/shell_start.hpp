// Starting the application's shell where the user is: the process's current
// folder, else (or when that fails) the temporary folder.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/terminal/shell_session.hpp"

namespace vorl::app::terminal {

// The process's current folder, or the temporary folder when it cannot be
// determined (it was removed, for instance).
[[nodiscard]] std::filesystem::path shell_start_folder();

// A session in `folder`; after a failure, which is logged, one more attempt
// in the temporary folder, whose error is the answer.
[[nodiscard]] std::expected<std::shared_ptr<ShellSession>, std::string> start_shell_session(
    const std::filesystem::path& folder, const SessionOptions& options = {});

}  // namespace vorl::app::terminal
