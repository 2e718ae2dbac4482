// Lower-casing and trimming through ICU.
#include "base/unicode_text.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace vorl::base {
namespace {

// Byte length of the valid character that ends `text`, or 0.
std::size_t last_char_length(std::string_view text) {
  // Tries the last one to four bytes and accepts a tail only when a single valid character fills
  // it. For "a\xC3\xA9" the last byte alone is a continuation byte and fails, while the last two
  // decode as one character, so the result is 2.
  for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    const auto c = decode_char(text.substr(text.size() - len));
    if (c.length == len && c.valid) return len;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
}

std::string lower_case(std::string_view text) {
  // Most texts lowered (file extensions, keys, commands) are ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Repaired before ICU sees it, so ill-formed bytes follow the rule of to_valid_utf8: one U+FFFD
  // for each maximal subpart.
  const std::string valid = to_valid_utf8(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(valid);
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::string_view trim_space(std::string_view text) {
  for (;;) {
    const auto c = decode_char(text);
    if (c.length == 0 || !c.valid || !is_white_space(c.code_point)) break;
    text.remove_prefix(c.length);
  }
  for (;;) {
    const std::size_t len = last_char_length(text);
    // Length 0 means an empty text or an ill-formed end, and either one stops the trim.
    if (len == 0 || !is_white_space(decode_char(text.substr(text.size() - len)).code_point)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace vorl::base
