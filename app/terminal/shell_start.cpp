// The shell's start folder and the retry in the temporary folder.
#include "app/terminal/shell_start.hpp"

namespace vorl::app::terminal {

namespace fs = std::filesystem;

fs::path temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : folder;
}

fs::path shell_start_folder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? temporary_folder() : folder;
}

std::expected<std::shared_ptr<ShellSession>, std::string> start_shell_session(
    const fs::path& folder, const std::function<void(const std::string&)>& before_retry,
    const SessionOptions& options) {
  auto session = ShellSession::create(folder, options);
  if (session) return session;
  if (before_retry) before_retry(session.error());
  return ShellSession::create(temporary_folder(), options);
}

}  // namespace vorl::app::terminal
