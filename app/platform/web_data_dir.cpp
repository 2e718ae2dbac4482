// The web views' website-data folders.
#include "app/platform/web_data_dir.hpp"

#include <cstdlib>

#include "core/config/home.hpp"

namespace vorl::app::platform {

std::optional<std::filesystem::path> local_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  auto home = core::config::find_home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::filesystem::path frontend_web_data_dir() {
  // Without a home folder home_dir() stops the program, as start-up does.
  auto data = local_data_dir();
  if (!data) data = core::config::home_dir() / ".local" / "share";
  return *data / "dazeruvuv" / "frontend";
}

std::optional<std::filesystem::path> browser_data_dir() {
  auto data = local_data_dir();
  if (!data) return std::nullopt;
  return *data / "dazeruvuv" / "browser-data";
}

}  // namespace vorl::app::platform
