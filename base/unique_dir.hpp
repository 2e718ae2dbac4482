// The listing of an open folder, owned beside base::UniqueFd: it closes the
// listing and its descriptor on destruction, and closes a descriptor it was
// given whose listing could not be made.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <memory>

#include "base/files.hpp"

namespace vorl::base {

class UniqueDir {
 public:
  UniqueDir() = default;
  // Lists the folder open as `fd`, which it takes. When `fd` is not valid or
  // the listing cannot be made, the descriptor is closed and errno says why.
  explicit UniqueDir(UniqueFd fd);
  // Lists the folder at `folder` (links followed); errno says why not.
  explicit UniqueDir(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {}

  [[nodiscard]] bool valid() const { return dir_ != nullptr; }
  [[nodiscard]] DIR* get() const { return dir_.get(); }
  // The folder's descriptor, for calls on its entries.
  [[nodiscard]] int fd() const { return ::dirfd(dir_.get()); }

 private:
  struct Closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, Closer> dir_;
};

}  // namespace vorl::base
