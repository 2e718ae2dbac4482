// Starting the application's shell where the user is: the process's current
// folder, else (or when that fails) the temporary folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/terminal/shell_session.hpp"

namespace vorl::app::terminal {

[[nodiscard]] std::filesystem::path temporary_folder();

// The process's current folder, or the temporary folder when it cannot be
// determined (it was removed, for instance).
[[nodiscard]] std::filesystem::path shell_start_folder();

// A session in `folder`; after a failure, `before_retry` (given the error,
// for the caller's own log line) and one more attempt in the temporary
// folder, whose error is the answer.
[[nodiscard]] std::expected<std::shared_ptr<ShellSession>, std::string> start_shell_session(
    const std::filesystem::path& folder, const std::function<void(const std::string&)>& before_retry,
    const SessionOptions& options = {});

}  // namespace vorl::app::terminal
