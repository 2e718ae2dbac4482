// The wiki root held open as a folder descriptor, and everything beneath it
// reached through that descriptor: links inside the wiki are followed, a
// path or link that leads out of it is refused with EXDEV (or ELOOP), so a
// link placed in the wiki cannot carry a read or a write elsewhere.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace vorl::core::wiki {

// Whether an error from a WikiRoot operation means the path leads out of the
// root, as opposed to a plain failure.
[[nodiscard]] bool is_refusal(int err);

class WikiRoot {
 public:
  // Opens an existing folder as the root; a link to a folder is followed.
  // Fails with the errno value.
  [[nodiscard]] static std::expected<WikiRoot, int> open(std::filesystem::path root);
  // Creates the folder and its missing parents (mode 0700) first.
  [[nodiscard]] static std::expected<WikiRoot, int> open_or_create(std::filesystem::path root);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int fd() const { return fd_.get(); }
  // The root joined with `rel` as given, for the paths shown to callers.
  [[nodiscard]] std::filesystem::path full_path(std::string_view rel) const;

  // Opens `rel` ("" is the root itself) beneath the root with `flags`.
  [[nodiscard]] std::expected<base::UniqueFd, int> open_beneath(std::string_view rel, int flags,
                                                                mode_t mode = 0) const;
  // The stat data of what `rel` names, links followed.
  [[nodiscard]] std::expected<struct stat, int> stat_beneath(std::string_view rel) const;
  // The folder `rel`, each missing folder on the way made (mode 0700) in its
  // parent as opened beneath the root; an existing folder is no error.
  [[nodiscard]] std::expected<base::UniqueFd, int> make_folders(std::string_view rel) const;

 private:
  WikiRoot(std::filesystem::path path, base::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  base::UniqueFd fd_;
};

// Test seam: with `true`, every open beneath a root behaves as on a kernel
// without openat2 (the lookup that checks each component instead). Not for
// use while other threads open wiki paths.
void set_openat2_unavailable_for_tests(bool unavailable);

}  // namespace vorl::core::wiki
