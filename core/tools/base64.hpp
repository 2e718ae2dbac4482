// Standard Base64 (RFC 4648 alphabet, "=" padding), for image content.
#pragma once

#include <string>
#include <string_view>

namespace vorl::core::tools {

[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace vorl::core::tools
