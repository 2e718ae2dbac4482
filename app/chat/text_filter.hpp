// What the bridge lets through of a streamed text delta: every character but
// the C0 and C1 controls (tab, line feed and carriage return stay).
#pragma once

#include <string>
#include <string_view>

namespace vorl::app::chat {

// Per code point: U+0000–U+001F (but \t, \n, \r) and U+007F–U+009F go, all
// else stays in order. Text without controls comes back as it is.
[[nodiscard]] std::string drop_control_characters(std::string_view text);

}  // namespace vorl::app::chat
