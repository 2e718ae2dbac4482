// A JSON text in ASCII: every other character as a \u escape, for a peer that
// keeps ASCII text one byte a character and widens any other (the web view).
#pragma once

#include <string>
#include <string_view>

namespace vorl::base::json {

// `text` with each character above U+007F written as \uXXXX (a surrogate
// pair above U+FFFF) and each ill-formed UTF-8 sequence as \ufffd; ASCII
// bytes stay as they are. Outside strings a JSON text is ASCII, so for a
// JSON text the result reads as the same value.
[[nodiscard]] std::string ascii_json_text(std::string_view text);
// The same appended to `out`, so that a JSON text can go into an envelope
// with one copy.
void append_ascii_json_text(std::string& out, std::string_view text);

}  // namespace vorl::base::json
