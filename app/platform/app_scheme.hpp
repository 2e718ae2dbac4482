// The app's own URI scheme: serves the front-end files compiled into the
// program, with their media types and the content security policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace vorl::app::platform {

inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'self'; form-action 'none'";

// The embedded file a request path names: "/" is "index.html"; a path that is
// not valid percent-encoding or holds an empty, "." or ".." segment, a
// backslash or a NUL names none.
[[nodiscard]] std::optional<std::string> resource_name_for_path(std::string_view path);

// The media type by file extension; unknown extensions are octet streams.
[[nodiscard]] std::string_view mime_type_for(std::string_view name);

// The embedded file's bytes, when there is one by that name.
[[nodiscard]] std::optional<std::string> embedded_file(std::string_view name);

// Registers the scheme on `context` as secure and CORS-enabled, so module
// scripts load and local storage has a stable origin.
void register_app_scheme(WebKitWebContext* context);

}  // namespace vorl::app::platform
