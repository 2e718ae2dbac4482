// Test support: file call tables with a failure injected. Header only, so
// nothing of it is linked into the program.
#pragma once

#include <cerrno>

#include "base/files_seam.hpp"

namespace vorl::base::files_seam {

// The calls in use, but every rename fails with EIO: an atomic rewrite then
// stops before it replaces the old file.
inline Calls renames_failing() {
  Calls failing = calls();
  failing.rename = [](const char*, const char*) {
    errno = EIO;
    return -1;
  };
  failing.renameat = [](int, const char*, int, const char*) {
    errno = EIO;
    return -1;
  };
  return failing;
}

}  // namespace vorl::base::files_seam
