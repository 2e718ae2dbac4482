// readdir over a folder opened beneath the root; entries that are links are
// judged by what they resolve to beneath the same root.
#include "core/wiki/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "base/unique_dir.hpp"
#include "base/writer_temps.hpp"

namespace vorl::core::wiki {
namespace {

// Reads one folder beneath the wiki root into entries, with types, sizes and times when asked for.
// list_folder checks that the path exists, opens it and walks it; describe looks up each entry and
// fill_types stores what was found. Failures carry a kind and an errno value, from which
// list_failure_text makes the message.
std::string child_path(std::string_view rel, std::string_view name) {
  std::string out(rel);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

void fill_types(ListedEntry& entry, const struct stat& info) {
  entry.is_dir = S_ISDIR(info.st_mode);
  entry.is_regular = S_ISREG(info.st_mode);
  entry.size = static_cast<std::uint64_t>(info.st_size);
  // A time before 1970 is negative and would turn into a huge unsigned number, sorting the file as
  // the newest.
  entry.modified = info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
}

void describe(const WikiRoot& root, std::string_view rel, int dir_fd, unsigned char type,
              ListedEntry& entry) {
  struct stat info {};
  // The type from readdir may be out of date by now: if a link has taken the name since, the link
  // itself is described, so it counts as neither folder nor file.
  if (type == DT_DIR || type == DT_REG) {
    if (::fstatat(dir_fd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      fill_types(entry, info);
    }
    return;
  }
  // Links and entries of unknown type come here; when the lookup fails, the entry keeps its
  // defaults, false and 0.
  if (auto resolved = root.stat_beneath(child_path(rel, entry.name))) fill_types(entry, *resolved);
}

}  // namespace

std::string list_failure_text(const ListError& error, std::string_view missing_text) {
  const std::string reason = base::os_error_text(error.err);
  switch (error.kind) {
    case ListFailure::Missing:
      return std::string(missing_text);
    case ListFailure::OpenFolder:
      return fmt::format("Failed to read directory: {}", reason);
    case ListFailure::ReadEntry:
      break;
  }
  return fmt::format("Failed to read entry: {}", reason);
}

// Needs an entry listed with EntryDetail::Types; with Names is_regular stays false and nothing
// counts.
bool is_raw_file(const ListedEntry& entry) {
  return entry.is_regular && !base::is_writer_temp_name(entry.name);
}

std::expected<std::vector<ListedEntry>, ListError> list_folder(const WikiRoot& root,
                                                               std::string_view rel,
                                                               EntryDetail detail) {
  // Looked up before opening to tell the failures apart: a plain file passes here and fails at
  // O_DIRECTORY as OpenFolder, not Missing.
  if (auto there = root.stat_beneath(rel); !there) {
    return std::unexpected(ListError{ListFailure::Missing, there.error()});
  }
  auto fd = root.open_beneath(rel, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(ListError{ListFailure::OpenFolder, fd.error()});
  const base::UniqueDir dir(std::move(*fd));
  if (!dir.valid()) return std::unexpected(ListError{ListFailure::OpenFolder, errno});
  std::vector<ListedEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells which; it is
    // reset each round because the work on the previous entry may have set it.
    errno = 0;
    const dirent* found = ::readdir(dir.get());
    if (found == nullptr) {
      if (errno != 0) return std::unexpected(ListError{ListFailure::ReadEntry, errno});
      return entries;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    ListedEntry entry{.name = std::string(name)};
    if (detail == EntryDetail::Types) describe(root, rel, dir.fd(), found->d_type, entry);
    entries.push_back(std::move(entry));
  }
}

}  // namespace vorl::core::wiki
