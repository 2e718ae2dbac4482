#include "base/json/ascii_text.hpp"

#include "base/utf8.hpp"

namespace vorl::base::json {
namespace {

void append_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string ascii_json_text(std::string_view text) {
  std::string out;
  append_ascii_json_text(out, text);
  return out;
}

void append_ascii_json_text(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    // Runs of ASCII, nearly all of most texts, go over in one append.
    std::size_t run = 0;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.data(), run);
    text.remove_prefix(run);
    // Text that ends in ASCII leaves nothing to decode.
    if (text.empty()) break;
    const DecodedChar decoded = decode_char(text);
    text.remove_prefix(decoded.length);
    const char32_t cp = decoded.valid ? decoded.code_point : kReplacementChar;
    if (cp > 0xFFFF) {
      append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_escape(out, cp);
    }
  }
}

}  // namespace vorl::base::json
