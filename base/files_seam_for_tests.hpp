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

// An fsync that fails as a broken disk does.
inline int fsync_eio(int) {
  errno = EIO;
  return -1;
}

// The calls in use, but every write fails with ENOSPC: a full disk.
inline Calls writes_failing() {
  Calls failing = calls();
  failing.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  return failing;
}

// The calls in use, but every sync (of a file or a file system) fails with EIO.
inline Calls syncs_failing() {
  Calls failing = calls();
  failing.fsync = fsync_eio;
  failing.syncfs = fsync_eio;
  return failing;
}

}  // namespace vorl::base::files_seam
