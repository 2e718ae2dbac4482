// Lower-casing and trimming through ICU.
#include "agent/internal/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace vorl::agent::internal {
namespace {

// Lower-cases text and strips White_Space from its ends, working on whole characters rather than
// bytes. trim_space decodes forwards at the front and uses last_char_length to find the character
// at the back; its result is a view into the caller's bytes.
bool is_space(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

// Byte length of the valid character that ends `text`, or 0.
std::size_t last_char_length(std::string_view text) {
  // Tries ever longer tails: for U+3000 (E3 80 80) one and two bytes do not decode, three do.
  for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    const auto c = base::decode_char(text.substr(text.size() - len));
    if (c.length == len && c.valid) return len;
  }
  return 0;
}

}  // namespace

std::string lower_case(std::string_view text) {
  const std::string valid = base::to_valid_utf8(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(valid);
  // The root locale makes the result independent of the machine's settings.
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::string_view trim_space(std::string_view text) {
  for (;;) {
    const auto c = base::decode_char(text);
    // An invalid byte ends the trimming and stays in the text.
    if (c.length == 0 || !c.valid || !is_space(c.code_point)) break;
    text.remove_prefix(c.length);
  }
  for (;;) {
    const std::size_t len = last_char_length(text);
    if (len == 0 || !is_space(base::decode_char(text.substr(text.size() - len)).code_point)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace vorl::agent::internal
