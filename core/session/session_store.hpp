// The session file store: names a new session's file, opens and reads a file
// back, appends one entry line, and rewrites a whole file. It keeps no state;
// the per-file state is the SessionFile record its caller owns and passes in.
// No locks: the session manager serialises the writes of one session.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rfc3339.hpp"
#include "core/config/core_error.hpp"
#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// An entry removed on purpose, and the parent its kept children take.
struct PendingDrop {
  std::string id;
  std::optional<std::string> new_parent;
  bool operator==(const PendingDrop&) const = default;
};

struct SessionFile {
  std::filesystem::path path;
  // The id in the file name of a new file; the header id of an opened one
  // (a fresh id when it has none).
  std::string session_id;
  bool written = false;        // the file is started: entries are appended as lines
  bool has_assistant = false;  // the file holds an assistant message
  // A write to the started file failed, so the file may lack entries the
  // tree holds: the next write must rewrite the whole file.
  bool needs_rewrite = false;
  // Entries removed from the tree while the file could not follow; the next
  // whole-file save leaves their lines out and re-links their children.
  std::vector<PendingDrop> pending_drops;
  bool operator==(const SessionFile&) const = default;
};

// "--" + the working folder with "/", "\" and ":" turned into "-" and the
// leading "-" removed + "--": "/srv/app" → "--srv-app--", "/" → "----".
[[nodiscard]] std::string session_folder_key(std::string_view cwd);
// "2026-01-05T09-04-03-120034500_1f0c9a3b.jsonl": UTC time with nanoseconds,
// then the first 8 characters of the session id.
[[nodiscard]] std::string session_file_name(base::UtcTime time, std::string_view session_id);
// ~/.dazeruvuv/agent/<current identity>/sessions; the home folder is "." when
// it cannot be found.
[[nodiscard]] std::filesystem::path sessions_root();

// A header of version 1 with a fresh id and the current time.
[[nodiscard]] SessionHeader new_session_header(std::string cwd,
                                               std::optional<std::string> parent_session);

// A record for a new session's file: fresh session id, path in `sessions_dir`
// or else in the working folder's key folder under sessions_root(), which is
// created (0700). The file itself is made by the first write.
[[nodiscard]] std::expected<SessionFile, CoreError> create_session_file(
    std::string_view cwd, const std::optional<std::filesystem::path>& sessions_dir = std::nullopt);

// Reading. A missing file reads as no header and no entries. Blank lines,
// white space and NUL bytes around a line, CR LF endings, a last line without
// a line feed and lines that do not read (torn, damaged) are passed over; a
// line with invalid UTF-8 is read with U+FFFD in place of the bad bytes. Only
// the first line can be the header; later lines that begin like a header are
// passed over, an entry that merely contains the header's words is kept.
[[nodiscard]] std::expected<std::optional<SessionHeader>, CoreError> read_session_header(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<std::vector<SessionEntry>, CoreError> read_session_entries(
    const std::filesystem::path& path);

struct SessionFileContents {
  std::optional<SessionHeader> header;
  std::vector<SessionEntry> entries;  // file order
};
// Header and entries in one pass.
[[nodiscard]] std::expected<SessionFileContents, CoreError> read_session_file(
    const std::filesystem::path& path);

// The record of an existing file: written, has_assistant as found, the
// header's id or a fresh one. The file is not changed.
[[nodiscard]] std::expected<SessionFile, CoreError> open_session_file(
    const std::filesystem::path& path);
struct OpenedSessionFile {
  SessionFile file;
  std::vector<SessionEntry> entries;  // file order
};
// open_session_file and read_session_entries with one read of the file.
[[nodiscard]] std::expected<OpenedSessionFile, CoreError> open_session_file_with_entries(
    const std::filesystem::path& path);

// One entry as one line, when the file is started (nothing happens before).
// A failure sets `needs_rewrite`; callers that see it rewrite the whole file
// instead of appending.
[[nodiscard]] std::expected<void, CoreError> append_entry_line(SessionFile& file,
                                                              const SessionEntry& entry);

// The whole file replaced by `header` and exactly `entries`, atomically
// (temporary file, sync, rename). Success starts the file and clears any
// rewrite debt; a failure leaves the old file and the record as they were.
[[nodiscard]] std::expected<void, CoreError> rewrite_session_file(
    SessionFile& file, const SessionHeader& header, std::span<const SessionEntry* const> entries);
[[nodiscard]] std::expected<void, CoreError> rewrite_session_file(
    SessionFile& file, const SessionHeader& header, std::span<const SessionEntry> entries);

// What a whole-file save changes beyond writing the entries it is given.
struct SaveChanges {
  // Ids removed from the session on purpose (compacted entries): their lines
  // leave the file. Every other line of the file stays.
  std::vector<std::string> dropped;
  // New parent for a kept line whose parent is dropped.
  std::optional<std::string> orphans_parent;
};

// Rewrites the file atomically with its own header (or `fallback_header` when
// the first line is none), then every entry line of the old file that
// `entries` does not replace and no drop names (old order, so branches that
// are not in memory survive), then `entries` in order. A failure leaves the
// old file whole and records the debt in `file` (needs_rewrite, the drops).
[[nodiscard]] std::expected<void, CoreError> save_session_file(
    SessionFile& file, const SessionHeader& fallback_header,
    std::span<const SessionEntry* const> entries, const SaveChanges& changes = {});
[[nodiscard]] std::expected<void, CoreError> save_session_file(
    SessionFile& file, const SessionHeader& fallback_header, std::span<const SessionEntry> entries,
    const SaveChanges& changes = {});

[[nodiscard]] bool is_assistant_message_entry(const SessionEntry& entry);

}  // namespace vorl::core::session
