/*
 * Opens a folder as a descriptor and pairs it with the device number fstat reports, so callers can
 * compare file systems later without another stat; either failure returns errno.
 */
#include "core/wiki/copy_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vorl::core::wiki {

std::expected<CopyFolderRef, int> open_copy_folder(int parent, const char* name, LastLink last) {
  const int nofollow = last == LastLink::Refuse ? O_NOFOLLOW : 0;
  base::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  return std::make_shared<const CopyFolder>(CopyFolder{std::move(fd), info.st_dev});
}

}  // namespace vorl::core::wiki
