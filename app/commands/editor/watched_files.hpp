// What each editor tab knows of its file on disk, so that a change made by
// anyone else (the agent's tools, another program, a rename over the file)
// reaches the tab, and a save never writes over a change the tab has not
// been shown. Keyed by the path text the page names the file by.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"

namespace vorl::app::commands {

// The save refusals' reasons; the page asks the user on either of them.
inline constexpr const char* kChangedOnDisk = "the file changed on disk since the editor read it";
inline constexpr const char* kDeletedOnDisk = "the file was deleted on disk";

// A look at a file: what identifies its present version cheaply, and the
// digest of its bytes.
struct DiskLook {
  bool exists = false;
  std::uintmax_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const DiskLook&) const = default;
};

// A change on disk the page has not been told of: the file's new text, or
// that it is gone.
struct DiskChange {
  std::string path;
  std::string content;
  bool deleted = false;
  bool operator==(const DiskChange&) const = default;
};

class WatchedFiles {
 public:
  using Write = std::function<std::expected<void, std::string>()>;

  // The tab for `path`, a file at `place`, now holds `content` as the
  // file's text (it read it, or the user took or kept what disk held).
  // The change when the disk already holds something else.
  std::optional<DiskChange> know(const std::string& path, const std::filesystem::path& place,
                                 std::string_view content);
  // Ends the watch of `path`: the place it had, if it had one.
  std::optional<std::filesystem::path> forget(std::string_view path);

  // Looks at the file again: a change the page has not been told of yet,
  // each change once. A file that cannot be read as text is not told (a
  // save of it still asks first).
  std::optional<DiskChange> look(std::string_view path);

  // Runs `write` of `bytes` to `path` unless the disk no longer holds what
  // the tab knows and `overwrite` is false; then fails with kChangedOnDisk
  // or kDeletedOnDisk. An unwatched path is written as asked. The tab knows
  // the bytes written from then on.
  std::expected<void, std::string> write(std::string_view path, std::string_view bytes, bool overwrite,
                                         const Write& write);

  // The watched paths at `place`, and the places watched.
  [[nodiscard]] std::vector<std::string> paths_at(const std::filesystem::path& place) const;
  [[nodiscard]] bool watches_place(const std::filesystem::path& place) const;

 private:
  struct Entry {
    std::filesystem::path place;
    std::string known = {};  // digest of the text the tab holds as the file's
    DiskLook seen = {};      // the disk at the last look
    std::string seen_digest = {};
    std::string told = {};   // digest of the change last told, "-" for a deletion
  };
  std::optional<DiskChange> look_at(const std::string& path, Entry& entry);

  base::Locked<std::map<std::string, Entry, std::less<>>> entries_;
};

// The process's one registry.
WatchedFiles& watched_files();

// The file's look now; absent when it does not exist or cannot be looked at.
[[nodiscard]] DiskLook look_at_disk(const std::filesystem::path& place);
// The digest of `bytes`, as text.
[[nodiscard]] std::string digest_of(std::string_view bytes);

}  // namespace vorl::app::commands
