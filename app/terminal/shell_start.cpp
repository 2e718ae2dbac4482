// The shell's start folder and the retry in the temporary folder.
#include "app/terminal/shell_start.hpp"

#include "app/terminal/session_log.hpp"

namespace vorl::app::terminal {

namespace fs = std::filesystem;

namespace {

fs::path temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : folder;
}

}  // namespace

fs::path shell_start_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? temporary_folder() : folder;
}

std::expected<std::shared_ptr<ShellSession>, std::string> start_shell_session(
    const fs::path& folder, const SessionOptions& options) {
  auto session = ShellSession::create(folder, options);
  if (session) return session;
  session_logger()->warn("Failed to create shell session with cwd {}: {}, trying temp dir",
                         folder.string(), session.error());
  return ShellSession::create(temporary_folder(), options);
}

}  // namespace vorl::app::terminal
