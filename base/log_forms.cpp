// Log forms of ids and optional texts.
#include "base/log_forms.hpp"

#include "base/json/error.hpp"
#include "base/utf8.hpp"

namespace vorl::base {

std::string_view short_text(std::string_view text, std::size_t bytes) {
  return truncate_utf8(text, bytes);
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  json::append_debug_quoted(out, text);
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

std::string debug_quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (const std::string& text : texts) {
    if (out.size() > 1) out += ", ";
    json::append_debug_quoted(out, text);
  }
  return out + "]";
}

}  // namespace vorl::base
