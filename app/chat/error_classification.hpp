// The one line a user reads for a failed agent run: the service's own message
// when its JSON error body is in the text, else a short text for well-known
// failures, else the first line that names an error.
#pragma once

#include <string>
#include <string_view>

namespace vorl::app::chat {

// Pure; never fails; "Unknown error" when nothing matches.
[[nodiscard]] std::string classify_llm_error(std::string_view error_text);

}  // namespace vorl::app::chat
