// The front-end view's website-data folder.
#include "app/platform/web_data_dir.hpp"

#include <cstdlib>

#include "core/config/home.hpp"

namespace vorl::app::platform {

std::filesystem::path frontend_web_data_dir() {
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    data = core::config::home_dir() / ".local" / "share";
  }
  return data / "dazeruvuv" / "frontend";
}

}  // namespace vorl::app::platform
