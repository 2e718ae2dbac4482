// UTF-8 text: validation, lossy decoding (invalid bytes become U+FFFD), an
// incremental decoder for text arriving in chunks, and boundary-safe cutting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorl::base {

inline constexpr char32_t kReplacementChar = U'\uFFFD';
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// One character read from the front of a text. An ill-formed sequence reads as
// U+FFFD covering its maximal subpart (the longest prefix that could have begun
// a well-formed character, at least one byte), as Unicode recommends.
struct DecodedChar {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; 0 only for an empty text
  bool valid = false;
};

// Reads the character at the start of `text`.
[[nodiscard]] DecodedChar decode_char(std::string_view text);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Length of the longest prefix of `text` that is well-formed UTF-8.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);
void append_valid_utf8(std::string& out, std::string_view text);

// Appends a code point as UTF-8; surrogates and values above U+10FFFF are
// written as U+FFFD so the output is always well-formed.
void append_code_point(std::string& out, char32_t code_point);
[[nodiscard]] std::string encode_code_point(char32_t code_point);

[[nodiscard]] constexpr bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
[[nodiscard]] constexpr bool is_scalar_value(char32_t cp) {
  return cp <= kMaxCodePoint && !is_surrogate(cp);
}

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a character.
[[nodiscard]] std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);

// The first `count` characters of `text` (all of it when it has fewer), for
// previews and log excerpts that count characters, not bytes. An ill-formed
// sequence counts as the one U+FFFD it would decode to.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t count);
// The number of characters, counted the same way.
[[nodiscard]] std::size_t char_count(std::string_view text);

// Decodes text that arrives in chunks (a pipe, a socket) without splitting a
// character at a chunk boundary: bytes of a character that is not complete yet
// are held back until the next chunk. The concatenated output equals
// to_valid_utf8 of the concatenated input.
class Utf8Decoder {
 public:
  // Valid UTF-8 for everything that can be decided so far.
  [[nodiscard]] std::string feed(std::string_view chunk);
  void feed(std::string_view chunk, std::string& out);

  // Ends the input: a held-back incomplete character becomes U+FFFD.
  [[nodiscard]] std::string finish();
  void finish(std::string& out);

  [[nodiscard]] bool has_pending() const { return pending_len_ != 0; }

 private:
  char pending_[4] = {};
  std::size_t pending_len_ = 0;
};

}  // namespace vorl::base
