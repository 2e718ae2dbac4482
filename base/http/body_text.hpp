// Whole response bodies as text: decoded by the charset of the Content-Type,
// UTF-8 when it names none or one we cannot decode; never fails on bad bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorl::base::http {

// The charset parameter of a Content-Type value, lower-cased and unquoted.
[[nodiscard]] std::optional<std::string> charset_of(std::string_view content_type);

// `body` as UTF-8. A byte-order mark at the start (UTF-8, UTF-16LE, UTF-16BE)
// wins over the charset and is dropped; malformed bytes become U+FFFD.
[[nodiscard]] std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace vorl::base::http
