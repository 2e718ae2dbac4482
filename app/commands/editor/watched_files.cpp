// The editor's watched files: a cheap look (the file's identity, size and
// times) decides whether the bytes are read again; their digest decides
// whether the file holds what the tab knows.
#include "app/commands/editor/watched_files.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "app/tools/editor_tool.hpp"
#include "base/files.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Compares what a tab holds with what its file holds, by digest. For each path an entry keeps the
// tab's text (known), the last look and its digest (seen, seen_digest) and the last change
// reported (told); know sets the first, look_at moves the others, and write brings them all up to
// date after a save. One lock covers the map, and each public method holds it for its whole run,
// so a look from the monitors' thread cannot fall in the middle of a save.
constexpr std::string_view kToldDeleted = "-";

std::int64_t timespec_ns(const struct timespec& time) {
  // Seconds are widened before the multiplication: 2 s and 5 ns give 2'000'000'005.
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The digest of the bytes at `place` now; empty when they cannot be read or
// are more than an editor tab holds (never the digest a tab knows).
std::string digest_on_disk(const fs::path& place) {
  auto bytes = base::read_file_as_opened(place, tools::kEditorMaxBytes);
  return bytes ? digest_of(*bytes) : std::string();
}

}  // namespace

DiskLook look_at_disk(const fs::path& place) {
  struct stat info {};
  if (::stat(place.c_str(), &info) != 0) return {};
  return {.exists = true,
          .device = static_cast<std::uintmax_t>(info.st_dev),
          .inode = static_cast<std::uintmax_t>(info.st_ino),
          .size = static_cast<std::uintmax_t>(info.st_size),
          .modified_ns = timespec_ns(info.st_mtim),
          .changed_ns = timespec_ns(info.st_ctim)};
}

std::string digest_of(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string text;
  text.reserve(length * 2);
  // Two digits a byte, so 10 becomes "0a" and a SHA-256 digest has 64 characters. It can therefore
  // equal neither the empty string nor the "-" that marks a deletion.
  for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
  return text;
}

std::optional<DiskChange> WatchedFiles::know(const std::string& path, const fs::path& place,
                                             std::string_view content) {
  auto entries = entries_.lock();
  Entry& entry = (*entries)[path];
  // A new entry has an empty place, so this also sets up a first watch. At the same place the last
  // look is kept, which can spare look_at a read.
  if (entry.place != place) entry = Entry{.place = place};
  entry.known = digest_of(content);
  // The tab may have gone back to older text, so a change told before has to be told again if the
  // disk still holds it.
  entry.told.clear();
  return look_at(path, entry);
}

std::optional<fs::path> WatchedFiles::forget(std::string_view path) {
  auto entries = entries_.lock();
  const auto found = entries->find(path);
  if (found == entries->end()) return std::nullopt;
  // Taken out before the erase, which destroys the entry.
  fs::path place = std::move(found->second.place);
  entries->erase(found);
  return place;
}

std::optional<DiskChange> WatchedFiles::look(std::string_view path) {
  auto entries = entries_.lock();
  const auto found = entries->find(path);
  if (found == entries->end()) return std::nullopt;
  return look_at(found->first, found->second);
}

std::optional<DiskChange> WatchedFiles::look_at(const std::string& path, Entry& entry) {
  const DiskLook now = look_at_disk(entry.place);
  if (!now.exists) {
    entry.seen = now;
    if (entry.told == kToldDeleted) return std::nullopt;
    entry.told = kToldDeleted;
    return DiskChange{.path = path, .content = {}, .deleted = true};
  }
  // An empty digest means the last read failed, so the file is read again even if its look is the
  // same.
  const bool unchanged = now == entry.seen && !entry.seen_digest.empty();
  if (unchanged && (entry.seen_digest == entry.known || entry.seen_digest == entry.told)) return std::nullopt;
  auto text = tools::read_editor_text(entry.place);
  // This look was taken before the read. A write landing between the two makes the next look
  // differ, so the file is read again.
  entry.seen = now;
  entry.seen_digest = text ? digest_of(*text) : std::string();
  if (!text) return std::nullopt;
  if (entry.seen_digest == entry.known) {
    // The disk is back at the tab's text, so the same change, or another deletion, counts as new
    // next time.
    entry.told.clear();
    return std::nullopt;
  }
  // A new look need not mean new text: the told text renamed over the file changes the inode but
  // not the digest.
  if (entry.seen_digest == entry.told) return std::nullopt;
  entry.told = entry.seen_digest;
  return DiskChange{.path = path, .content = std::move(*text), .deleted = false};
}

std::expected<void, std::string> WatchedFiles::write(std::string_view path, std::string_view bytes,
                                                     bool overwrite, const Write& write) {
  auto entries = entries_.lock();
  const auto found = entries->find(path);
  if (found == entries->end()) return write();
  Entry& entry = found->second;
  if (!overwrite) {
    if (!look_at_disk(entry.place).exists) return std::unexpected(std::string(kDeletedOnDisk));
    // A file that cannot be read gives an empty digest and is refused here as changed.
    if (digest_on_disk(entry.place) != entry.known) return std::unexpected(std::string(kChangedOnDisk));
  }
  // A failed write leaves the entry as it was, so the next save is checked against the same known
  // text.
  if (auto written = write(); !written) return written;
  entry.known = digest_of(bytes);
  // With the look renewed and its digest equal to known, the monitor's event for this save ends in
  // look_at without a read or a report.
  entry.seen = look_at_disk(entry.place);
  entry.seen_digest = entry.known;
  entry.told.clear();
  return {};
}

std::vector<std::string> WatchedFiles::paths_at(const fs::path& place) const {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : *entries_.lock()) {
    // Paths are compared as text, without asking the file system, so callers must pass the same
    // canonical form that know was given.
    if (entry.place == place) paths.push_back(path);
  }
  return paths;
}

bool WatchedFiles::watches_place(const fs::path& place) const { return !paths_at(place).empty(); }

WatchedFiles& watched_files() {
  static WatchedFiles files;
  return files;
}

}  // namespace vorl::app::commands
