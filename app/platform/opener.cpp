// The system opener for links.
#include "app/platform/opener.hpp"

#include <gio/gio.h>

#include "base/log.hpp"

namespace vorl::app::platform {

bool is_openable_url(std::string_view url) {
  char* scheme = g_uri_parse_scheme(std::string(url).c_str());
  if (scheme == nullptr) return false;
  bool allowed = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 ||
                 g_ascii_strcasecmp(scheme, "mailto") == 0;
  g_free(scheme);
  return allowed;
}

void open_with_system(const std::string& url) {
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          base::log::get("vorl_agent_lib::platform")->warn("Failed to open link: {}", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

}  // namespace vorl::app::platform
