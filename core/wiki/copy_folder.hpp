// A folder a copy writes into, held open as a descriptor for as long as a
// file of the copy waits to go there, with the file system it lies on.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>

#include "base/files.hpp"

namespace vorl::core::wiki {

struct CopyFolder {
  base::UniqueFd fd;
  dev_t device = 0;  // the file system a sync must reach
};
using CopyFolderRef = std::shared_ptr<const CopyFolder>;

enum class LastLink { Refuse, Follow };

// Opens the folder `name` below `parent` (AT_FDCWD for a plain path); a link
// as its last component is refused (ELOOP) unless `last` says to follow it.
// Fails with the errno value.
[[nodiscard]] std::expected<CopyFolderRef, int> open_copy_folder(int parent, const char* name,
                                                               LastLink last = LastLink::Refuse);

}  // namespace vorl::core::wiki
