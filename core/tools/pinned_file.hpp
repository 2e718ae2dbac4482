// A file of the writing tools, reached through a descriptor of its folder
// that was opened from "/" one component at a time without following a
// symlink. The path that passed the root check is then the path read and
// replaced: a symlink swapped in afterwards makes the call fail instead of
// leading out of the roots.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/files.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools {

class PinnedFile {
 public:
  // `canonical` must hold no symlink, "." or ".." (see canonical_path). With
  // `create_folders`, missing folders on the way are made.
  [[nodiscard]] static std::expected<PinnedFile, ToolFailure> open(
      const std::filesystem::path& canonical, bool create_folders);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // What is there now (a final symlink is not followed); none when nothing.
  [[nodiscard]] std::optional<EntryInfo> entry() const;

  // The whole content, when it is a regular file.
  [[nodiscard]] std::expected<std::string, ToolFailure> read(const base::CancelToken& token) const;

  // Replaces the file with `content` through a synced temporary file renamed
  // over it. `old` is what entry() said: a folder is refused, a regular file
  // must be writable and keeps its permission bits, a new file gets the
  // usual 0666 less the umask.
  [[nodiscard]] std::expected<void, ToolFailure> replace(std::string_view content,
                                                         const std::optional<EntryInfo>& old) const;

 private:
  PinnedFile(base::UniqueFd dir, std::string name, std::filesystem::path path)
      : dir_(std::move(dir)), name_(std::move(name)), path_(std::move(path)) {}

  base::UniqueFd dir_;
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace vorl::core::tools
