// The one line a user reads for a failed agent run: the service's own message
// when its JSON error body is in the text, else a short text for well-known
// failures, else the first line that names an error, else the service's own
// words as they came, cut to the status line's width.
#pragma once

#include <string>
#include <string_view>

namespace vorl::app::chat {

// Pure; never fails; "Unknown error" when the text holds no words.
[[nodiscard]] std::string classify_llm_error(std::string_view error_text);

}  // namespace vorl::app::chat
