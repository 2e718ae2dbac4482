// Opening a file for reading only when it is a regular file: the open never
// waits on a FIFO, and a FIFO, a device, a socket or a folder is refused
// before a byte is read, so a reader can neither hang on one nor read a
// device without end.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string_view>
#include <system_error>

#include "base/files.hpp"

namespace vorl::base {

inline constexpr std::string_view kNotRegularFileText = "not a regular file";

// Why a file was not opened.
struct RegularOpenError {
  bool opening = false;  // the open itself failed; otherwise looking at the open file did
  int err = 0;           // the errno value (EISDIR for a folder); 0: not a regular file
};

// Opens `name` below `dir_fd` (AT_FDCWD for a plain path) for reading;
// `flags` are added to the open (O_NOFOLLOW). `info` receives its stat data.
[[nodiscard]] std::expected<UniqueFd, RegularOpenError> open_regular_file(int dir_fd,
                                                                         const char* name,
                                                                         int flags,
                                                                         struct stat& info);

// The code a FileError carries for a file that is not a regular one; its
// message is kNotRegularFileText.
[[nodiscard]] std::error_code not_regular_file_error();

}  // namespace vorl::base
