#include "base/unique_dir.hpp"

#include <cerrno>

namespace vorl::base {

UniqueDir::UniqueDir(UniqueFd fd) {
  if (!fd.valid()) return;  // errno still says why it was not opened
  dir_.reset(::fdopendir(fd.get()));
  if (!dir_) {
    const int err = errno;
    fd.reset();
    errno = err;
    return;
  }
  (void)fd.release();  // the listing closes it now
}

}  // namespace vorl::base
