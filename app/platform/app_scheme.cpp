// The app scheme over the embedded front-end resource.
#include "app/platform/app_scheme.hpp"

#include <array>
#include <utility>

#include <webkit2/webkit2.h>

#include "app/platform/page_scripts.hpp"

// The accessor of the compiled-in resource bundle has C linkage, so it is declared outside the
// namespace.
extern "C" GResource* vorl_frontend_get_resource(void);

namespace vorl::app::platform {
namespace {

// Must match the path the files have in the bundle and end with a slash, since embedded_file()
// appends the name directly.
constexpr std::string_view kResourcePrefix = "/dazeruvuv/frontend/";

// Extensions match exactly, so "PNG" is not found. Keep the count equal to the rows: a larger one
// leaves empty entries, which would match a name ending in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kMimeTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
}};

// The empty case covers doubled and trailing slashes: "a//b" and "a/" each hold an empty segment.
bool is_bad_segment(std::string_view segment) {
  return segment.empty() || segment == "." || segment == "..";
}

// Turns the request's path into a name and the name into bytes. A refused path and an unknown file
// both end in the same "Not found" error, so the page cannot tell them apart.
void serve(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  auto name = resource_name_for_path(webkit_uri_scheme_request_get_path(request));
  std::optional<std::string> body;
  if (name) body = embedded_file(*name);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(body->size());
  // g_bytes_new() copies the body, so the stream stays valid when WebKit reads it after this
  // function has returned.
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // A string_view promises no terminating NUL, which the C calls below need.
  const std::string mime_type(mime_type_for(*name));
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them: without
  // this one, nosniff leaves the stylesheet empty.
  soup_message_headers_append(headers, "Content-Type", mime_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only this function's references; the request, response and stream keep what they still
  // need.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::optional<std::string> resource_name_for_path(std::string_view path) {
  if (path.empty() || path == "/") return "index.html";
  // Removes one slash only; in "//x" the second remains, leaves an empty segment and is refused
  // below.
  if (path.front() == '/') path.remove_prefix(1);
  // Decoding comes before the segment check, so escaped dots are seen: "/a/%2e%2e/b" becomes
  // "a/../b" and is refused. The second argument makes GLib reject an escaped backslash.
  char* decoded_raw = g_uri_unescape_string(std::string(path).c_str(), "\\");
  if (decoded_raw == nullptr) return std::nullopt;  // bad escapes, NUL or an escaped backslash
  std::string decoded(decoded_raw);
  g_free(decoded_raw);
  // Catches a backslash written literally, which the decoder lets through.
  if (decoded.find('\\') != std::string::npos) return std::nullopt;
  std::string_view rest = decoded;
  // Checks each segment in turn: for "assets/app.js" first "assets", then "app.js", where find()
  // gives npos and the loop ends.
  while (true) {
    auto slash = rest.find('/');
    if (is_bad_segment(rest.substr(0, slash))) return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return decoded;
}

std::string_view mime_type_for(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot counts only in the last segment: in "v1.2/readme" a slash follows it, so the name has no
  // extension.
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    for (const auto& [known, type] : kMimeTypes) {
      if (extension == known) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> embedded_file(std::string_view name) {
  std::string path = std::string(kResourcePrefix) + std::string(name);
  // A lookup that succeeds returns a reference, released below once the bytes are copied; a name
  // not in the bundle gives null.
  GBytes* bytes = g_resource_lookup_data(vorl_frontend_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Built with an explicit size, so binary files containing NUL bytes are copied whole.
  std::string body(data, size);
  g_bytes_unref(bytes);
  return body;
}

// serve() needs no user data, hence the null arguments. The security manager belongs to the
// context and is not released here.
void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace vorl::app::platform
