// Parsing with GLib's URI parser in its relaxed mode, which takes addresses
// as people type them.
#include "app/browser/open_address.hpp"

#include <glib.h>

#include <memory>

#include "base/unicode_text.hpp"

namespace vorl::app::browser {
namespace {

constexpr const char* kOnlyWeb = "only http, https and about:blank can be opened";

// Blanks and control characters around an address are no part of it, and
// tabs and line breaks inside are dropped, as browsers do.
std::string cleaned(std::string_view text) {
  // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there and
  // be stripped as blanks.
  auto is_outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_outer(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::string parse_failure(const GError* error) {
  if (error == nullptr) return "invalid URL";
  switch (error->code) {
    case G_URI_ERROR_BAD_PORT: return "invalid port number";
    case G_URI_ERROR_BAD_HOST: return "invalid domain character";
    case G_URI_ERROR_BAD_USER:
    case G_URI_ERROR_BAD_PASSWORD:
    case G_URI_ERROR_BAD_AUTH_PARAMS: return "invalid credentials";
    default: return "invalid URL";
  }
}

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::expected<std::string, std::string> parse_open_address(std::string_view text) {
  const std::string address = cleaned(text);
  // The scheme is read on its own first, so unsupported ones are refused before the full parse.
  // "example.com/path" has none and is reported as relative.
  std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(address.c_str()), &g_free);
  if (!scheme) return std::unexpected(std::string("relative URL without a base"));
  const std::string name = base::lower_case(scheme.get());
  if (name == "about") {
    // The whole address is compared, so "ABOUT:BLANK" is taken and returned in lower case, while
    // "about:blank#x" is refused.
    if (base::lower_case(address) == "about:blank") return std::string("about:blank");
    return std::unexpected(std::string(kOnlyWeb));
  }
  if (name != "http" && name != "https") return std::unexpected(std::string(kOnlyWeb));

  GError* error = nullptr;
  // The encoded flag leaves percent escapes as they are. Decoding would turn %2F in a path into a
  // real slash and change the address.
  std::unique_ptr<GUri, UriFree> uri(g_uri_parse(
      address.c_str(),
      static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED),
      &error));
  if (!uri) {
    // The reason is worked out before the GError it reads from is freed.
    std::string reason = parse_failure(error);
    g_error_free(error);
    return std::unexpected(std::move(reason));
  }
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::unexpected(std::string("empty host"));
  const std::string lowered_host = base::lower_case(host);
  const char* path = g_uri_get_path(uri.get());
  const int default_port = name == "http" ? 80 : 443;
  // -1 is GLib's value for no port, so https with 443 is written without one, while http with 443
  // keeps it.
  const int port = g_uri_get_port(uri.get()) == default_port ? -1 : g_uri_get_port(uri.get());
  std::unique_ptr<GUri, UriFree> normal(g_uri_build(
      static_cast<GUriFlags>(G_URI_FLAGS_ENCODED), name.c_str(), g_uri_get_userinfo(uri.get()),
      lowered_host.c_str(), port, (path == nullptr || *path == '\0') ? "/" : path,
      g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
  std::unique_ptr<char, decltype(&g_free)> out(g_uri_to_string(normal.get()), &g_free);
  return std::string(out.get());
}

}  // namespace vorl::app::browser
