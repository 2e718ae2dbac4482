// Log forms of ids and optional texts.
#include "core/session/internal/log_forms.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace vorl::core::session::internal {

// Prepares texts for log lines by cutting them to a byte limit or by quoting and escaping them so
// that each stays on one line.
std::string_view short_text(std::string_view text, std::size_t bytes) {
  return base::truncate_utf8(text, bytes);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else
          out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  // An absent text gives None, the text "None" gives Some("None").
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

}  // namespace vorl::core::session::internal
