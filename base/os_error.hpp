// The text an I/O failure shows the user: the system's own description of the
// error and its number, as "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace vorl::base {

[[nodiscard]] std::string os_error_text(int err);

}  // namespace vorl::base
