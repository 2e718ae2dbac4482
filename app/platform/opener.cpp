// The system opener for links.
#include "app/platform/opener.hpp"

#include <memory>
#include <utility>

#include <gio/gio.h>

#include "base/log.hpp"

namespace vorl::app::platform {

bool is_openable_url(std::string_view url) {
  // The view is copied into a string because GLib reads up to a terminating null. Text without a
  // scheme, such as "news", gives null and is refused.
  char* scheme = g_uri_parse_scheme(std::string(url).c_str());
  if (scheme == nullptr) return false;
  bool allowed = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0 ||
                 g_ascii_strcasecmp(scheme, "mailto") == 0;
  g_free(scheme);
  return allowed;
}

void open_with_system(const std::string& url, OpenDone done) {
  // The launch owns the callback until it ends; it always ends, cancelled or not.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Taking the callback back into a unique_ptr first frees it on both ways out, after it has
        // been told.
        std::unique_ptr<OpenDone> told(static_cast<OpenDone*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*told)({});
          return;
        }
        // The message belongs to the GError, so it is copied before g_error_free and then serves
        // both the log and the callback.
        std::string reason = error->message;
        g_error_free(error);
        base::log::get("vorl_agent_lib::platform")->warn("Failed to open link: {}", reason);
        (*told)(std::unexpected(std::move(reason)));
      },
      new OpenDone(std::move(done)));
}

}  // namespace vorl::app::platform
