// session_list (the stored sessions of the identity, newest first) and
// get_current_session_info (the open session as one row).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "app/commands/session/session_rows.hpp"
#include "core/session/jsonl_files.hpp"
#include "core/session/manager.hpp"
#include "core/session/session_store.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using core::session::SessionEntry;

// Adds both halves of the stamp so that the fraction survives: 1,700,000,030 s and 500,000,000 ns
// give 22:13:50.5 on 2023-11-14.
base::UtcTime utc_of(const struct statx_timestamp& stamp) {
  return base::UtcTime(std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
}

struct FileTimes {
  base::UtcTime created;  // the birth time, else the last write
  base::UtcTime modified;
};

// Answers nothing when the file cannot be examined or has no modification time; stored_session_row
// then leaves the file out of the list.
std::optional<FileTimes> file_times(const fs::path& path) {
  struct statx info {};
  // statx is used because plain stat has no birth time on Linux. With flags 0 a symbolic link is
  // followed to its target.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
  if ((info.stx_mask & STATX_MTIME) == 0) return std::nullopt;
  const base::UtcTime modified = utc_of(info.stx_mtime);
  // Not every filesystem records a birth time. The mask tells which fields were really filled, so
  // stx_btime is read only when its bit is set.
  const base::UtcTime created = (info.stx_mask & STATX_BTIME) != 0 ? utc_of(info.stx_btime) : modified;
  return FileTimes{created, modified};
}

// The pointers borrow from the given vector, which must outlive them and must not grow meanwhile.
// They let stored files and the open tree share the same counting and first-text helpers.
std::vector<const SessionEntry*> pointers(const std::vector<SessionEntry>& entries) {
  std::vector<const SessionEntry*> out;
  out.reserve(entries.size());
  for (const SessionEntry& entry : entries) out.push_back(&entry);
  return out;
}

// The row of one stored file, read once; none for a file without a header
// as its first line, or one that cannot be read or examined.
std::optional<SessionListItem> stored_session_row(const fs::path& path) {
  auto contents = core::session::read_session_file(path);
  if (!contents || !contents->header) return std::nullopt;
  const auto times = file_times(path);
  if (!times) return std::nullopt;
  const auto entries = pointers(contents->entries);
  // The id comes from the header and the name from the path, so the two can differ when a file's
  // name does not match its header.
  return SessionListItem{contents->header->id,
                         session_display_name(path),
                         session_path_text(path),
                         session_time_text(times->created),
                         session_time_text(times->modified),
                         count_message_entries(entries),
                         first_message_text(entries)};
}

CommandReply session_list(const AppState& state) {
  const fs::path dir = identity_sessions_dir(state);
  std::vector<fs::path> files;
  core::session::collect_jsonl_files(dir, files);
  std::vector<SessionListItem> rows;
  rows.reserve(files.size());
  for (const fs::path& file : files)
    if (auto row = stored_session_row(file)) rows.push_back(std::move(*row));
  // The sort is stable, so files with equal times keep the order in which the walk found them; the
  // list test counts on this.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SessionListItem& a, const SessionListItem& b) { return a.modified > b.modified; });
  // ordered_json keeps keys as inserted, where plain json would sort them by name.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SessionListItem& row : rows) list.push_back(session_list_item_json(row));
  return ordered_reply(list);
}

// Builds the row from the tree in memory instead of the file, so a session that has not been
// written yet has one too.
CommandReply get_current_session_info(const AppState& state) {
  auto manager = state.session_manager->lock();
  if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
  // This local tree owns the entries the pointers below refer to, so it has to live until the row
  // is complete.
  const core::session::EntryTree tree = (*manager)->current_session_info();
  std::vector<const SessionEntry*> entries;
  entries.reserve(tree.entries.size());
  for (const auto& [id, entry] : tree.entries) entries.push_back(&entry);
  // The tree's container has its own order. Sorting puts the entries in listing order, so that
  // back() below is the last one and the first message is looked for from the start.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return listed_before(*a, *b); });

  std::optional<fs::path> path;
  if (auto file = (*manager)->session_file()) path = file->path;
  SessionListItem row;
  row.id = (*manager)->session_id();
  row.name = session_display_name(path);
  if (path) row.path = session_path_text(*path);
  const SessionEntry* root = core::session::get_entry(tree.entries, tree.root_id);
  // A session without a root entry has no start time to show, so the present time stands in.
  row.created = session_time_text(root != nullptr ? root->timestamp() : base::utc_now());
  // back() on an empty vector is undefined, hence the check; an empty session shows the present
  // time.
  row.modified = session_time_text(entries.empty() ? base::utc_now() : entries.back()->timestamp());
  row.message_count = count_message_entries(entries);
  row.first_message = first_message_text(entries);
  return ordered_reply(session_list_item_json(row));
}

}  // namespace

CommandReply session_list_command(const CommandInput&) { return session_list(app_state()); }
CommandReply get_current_session_info_command(const CommandInput&) { return get_current_session_info(app_state()); }

}  // namespace vorl::app::commands
