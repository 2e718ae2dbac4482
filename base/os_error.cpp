// strerror_r in its GNU form, which may hand back a static text instead of
// filling the buffer.
#include "base/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace vorl::base {

std::string os_error_text(int err) {
  char buffer[256];
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, err);
}

}  // namespace vorl::base
