// Lower-casing a page byte by byte for an ASCII query: the bytes 'A'..'Z'
// become 'a'..'z', every other byte (those of multi-byte characters
// included) stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace vorl::core::wiki {

// `text` lowered into `out`, whose storage is reused from page to page;
// `out` ends up exactly as long as `text`.
void lower_ascii_into(std::string_view text, std::string& out);

}  // namespace vorl::core::wiki
