// Naming, reading and writing session files.
#include "core/session/session_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/line_reader.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/config/home.hpp"
#include "core/config/identity.hpp"
#include "core/session/records/entry_read.hpp"
#include "core/session/entry_tree.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/session_file.hpp"
#include "core/session/records/session_header.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;
using base::AtomicFileWriter;
using base::LineReader;

// NUL joins the white space: a crash can leave a run of zero bytes where a
// record was meant to be, and the record after it still reads.
constexpr std::string_view kLinePadding{" \t\r\n\f\v\0", 7};

// Names, creates, reads, extends and rewrites session files that hold one JSON record per line,
// the header first. Full reads and the copying half of a save share scan_lines, which sorts lines
// into header, entries and strays. SessionFile carries the state between calls: `written` lets
// appends reach the disk, while `needs_rewrite` and `pending_drops` record what a failed write
// still owes. Rewrites go through an AtomicFileWriter, and that debt is cleared only after its
// commit. A later save folds the pending drops into its own through DropMap.
std::string_view trim_line(std::string_view line) {
  const auto first = line.find_first_not_of(kLinePadding);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(kLinePadding);
  return line.substr(first, last - first + 1);
}

// The line is tried as it stands first, so a repaired copy is made only when reading fails. Valid
// UTF-8 that does not read is given up at once, since repair would change nothing.
std::optional<SessionEntry> read_entry_line(std::string_view line) {
  if (auto entry = parse_session_entry_line(line)) return std::move(*entry);
  if (base::is_valid_utf8(line)) return std::nullopt;
  if (auto entry = parse_session_entry_line(base::to_valid_utf8(line))) return std::move(*entry);
  return std::nullopt;
}

// The same two attempts as for entries, so a damaged byte in the folder name, for example, does
// not cost the file its header.
std::optional<SessionHeader> read_header_line(std::string_view line) {
  if (auto header = header_of_first_line(line)) return header;
  if (base::is_valid_utf8(line)) return std::nullopt;
  return header_of_first_line(base::to_valid_utf8(line));
}

bool path_exists(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return ::stat(path.c_str(), &info) == 0;
}

// Calls `on_header(first line)` once, which answers whether it took the line
// as the header, and `on_entry(line, raw line)` for every other line that
// could be an entry; `on_stray(raw line)` gets the lines that begin like a
// header in any other place. Lines are handed over trimmed, and as they stand
// where named raw. A path whose metadata cannot be read is taken as an empty
// file.
template <typename OnHeader, typename OnEntry, typename OnStray>
std::expected<void, CoreError> scan_lines(const fs::path& path, OnHeader on_header,
                                          OnEntry on_entry, OnStray on_stray) {
  if (!path_exists(path)) return {};
  auto reader = LineReader::open(path);
  if (!reader) return std::unexpected(CoreError::io(reader.error()));
  bool first = true;
  for (;;) {
    auto line = reader->next();
    if (!line) return std::unexpected(CoreError::io(line.error()));
    // An empty result without an error is the end of the file.
    if (!*line) return {};
    const std::string_view raw = **line;
    const std::string_view text = trim_line(raw);
    // The flag is cleared before the callback runs, so one line at most is offered as the header.
    // If it is refused, it falls through and is treated like the others, which keeps the first
    // entry of a file that has no header. A blank first line uses up the offer.
    if (std::exchange(first, false) && on_header(text)) continue;
    if (text.empty()) continue;
    // Only the written key order is caught here; a header with its keys in another order goes on
    // to `on_entry`.
    if (text.starts_with(kHeaderLinePrefix)) {
      on_stray(raw);
      continue;
    }
    on_entry(text, raw);
  }
}

std::string fresh_session_id() { return new_uuid_v4(); }

// The pointers refer into the caller's entries, which must stay in place while the result is used.
std::vector<const SessionEntry*> pointers_to(std::span<const SessionEntry> entries) {
  std::vector<const SessionEntry*> out;
  out.reserve(entries.size());
  for (const SessionEntry& entry : entries) out.push_back(&entry);
  return out;
}

// Dropped ids and the parent their children take. A child of an entry that
// an earlier, unsaved compaction dropped follows the chain to the newest
// parent that is kept.
class DropMap {
 public:
  // The keys are views into the ids of `file.pending_drops` and `changes.dropped`, so both must
  // stay unchanged while the map is in use. That is why a save touches the pending list only after
  // copying is over.
  DropMap(const SessionFile& file, const SaveChanges& changes) {
    for (const PendingDrop& drop : file.pending_drops) parents_[drop.id] = drop.new_parent;
    // Runs second, so an id found in both lists takes the newer parent.
    for (const std::string& id : changes.dropped) parents_[id] = changes.orphans_parent;
  }
  [[nodiscard]] bool contains(std::string_view id) const { return parents_.contains(id); }
  // The id must be in the map, or at() throws. Example: an earlier save that failed dropped b in
  // favour of a, and this one drops a in favour of s. A child of b first gets a, which is dropped
  // as well, and then s, which is kept. The result is empty when the chain ends at no parent.
  [[nodiscard]] std::optional<std::string> kept_parent(std::string_view id) const {
    std::optional<std::string> parent = parents_.at(id);
    // The hop count is bounded by the size of the map, so drops that point at each other in a
    // circle cannot loop for ever.
    for (std::size_t hops = 0; parent && contains(*parent) && hops < parents_.size(); ++hops)
      parent = parents_.at(*parent);
    return parent;
  }

 private:
  std::unordered_map<std::string_view, std::optional<std::string>> parents_;
};

// The lines of the old file that a save keeps, written as they stand unless
// their parent has to change. Lines that do not read are gathered, as they
// stand, into `unreadable`.
std::expected<void, CoreError> copy_kept_lines(const fs::path& path,
                                               const std::unordered_set<std::string_view>& replaced,
                                               const DropMap& dropped, AtomicFileWriter& out,
                                               std::string& unreadable) {
  std::optional<CoreError> failure;
  auto set_aside = [&](std::string_view raw) { unreadable.append(raw).push_back('\n'); };
  // The old header is recognised but not copied, because save_session_file has already put a
  // header into `out`. Stray header lines go to `set_aside` along with lines that do not read.
  auto scanned = scan_lines(
      path,
      [](std::string_view first) { return read_header_line(first).has_value(); },
      [&](std::string_view line, std::string_view raw) {
        // A callback cannot stop the scan, so after a failed write the remaining lines are passed
        // over and the first error is the one reported.
        if (failure) return;
        auto entry = read_entry_line(line);
        if (!entry) {
          set_aside(raw);
          return;
        }
        // A replaced entry is left out here because the caller writes its new form after the kept
        // lines; writing both would give the file two entries with one id.
        if (replaced.contains(entry->id()) || dropped.contains(entry->id())) return;
        const auto& parent = entry->parent_id();
        std::expected<void, base::FileError> written;
        // Only children of a dropped entry are written anew with another parent; without this
        // their parent id would name an entry the file no longer holds.
        if (parent && dropped.contains(*parent)) {
          set_entry_parent_id(*entry, dropped.kept_parent(*parent));
          written = out.write_line(write_session_entry_json(*entry));
        } else if (base::is_valid_utf8(line)) {
          // Copying the text instead of the parsed record preserves whatever the record type does
          // not hold, such as unknown keys.
          written = out.write_line(line);
        } else {
          // This entry was read from a repaired copy, so it is written from the record and the new
          // file gets valid UTF-8 for it.
          written = out.write_line(write_session_entry_json(*entry));
        }
        if (!written) failure = CoreError::io(written.error());
      },
      set_aside);
  if (!scanned) return scanned;
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

// Appends the lines a rewrite is about to drop to "<file>.unreadable" beside
// the session file, which no listing takes for a session.
std::expected<void, CoreError> set_aside_unreadable(const fs::path& path,
                                                    std::string_view lines) {
  // With nothing to set aside, no side file is made.
  if (lines.empty()) return {};
  fs::path side = path;
  side += ".unreadable";
  lines.remove_suffix(1);  // append_line adds the last line feed
  if (auto appended = base::append_line(side, lines, base::LineStart::Fresh); !appended)
    return std::unexpected(CoreError::io(appended.error()));
  // The last line feed is already gone, so there is one fewer than there are lines: "a\nb" has one
  // feed and counts as two.
  const auto count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
  base::log::get("vorl_ai_core::session::manager")
      ->warn("[Session] {} unreadable line(s) of {} set aside in {}", count, path.string(),
             side.string());
  return {};
}

// Called when a save fails. The drops are remembered because the old file still holds those
// entries, and the next save must leave them out even though its own changes do not name them.
// Repeated failures may add an id again; DropMap then takes the latest parent.
void mark_rewrite_debt(SessionFile& file, const SaveChanges& changes) {
  file.needs_rewrite = true;
  for (const std::string& id : changes.dropped)
    file.pending_drops.push_back(PendingDrop{id, changes.orphans_parent});
}

}  // namespace

// Makes one folder name out of a path. "/home/u/project" becomes "-home-u-project", loses its
// leading dash and ends as "--home-u-project--"; "C:\work" gives "--C--work--".
std::string session_folder_key(std::string_view cwd) {
  std::string key(cwd);
  for (char& c : key)
    if (c == '/' || c == '\\' || c == ':') c = '-';
  const auto first_kept = key.find_first_not_of('-');
  // A path of separators alone, such as "/", has nothing to keep, so the key is emptied and the
  // result is "----".
  key.erase(0, first_kept == std::string::npos ? key.size() : first_kept);
  return "--" + key + "--";
}

// Fixed widths and the order from year down to fraction make the names sort by time as plain text.
// Dashes stand where a clock would have colons, which Windows does not allow in file names. An id
// starting "0b6f7e2a-4d1c" contributes "0b6f7e2a"; a shorter id is used whole.
std::string session_file_name(base::UtcTime time, std::string_view session_id) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day below is not negative even for dates before
  // 1970.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}-{:09}_{}.jsonl",
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count(), session_id.substr(0, 8));
}

fs::path sessions_root() {
  const auto home = config::find_home_dir();
  // Without a home folder settings.json cannot be read, so the identity is the default one.
  const std::string identity = home ? config::read_current_identity()
                                    : std::string(config::kDefaultIdentity);
  // Without a home folder the path is relative to the working directory.
  return home.value_or(fs::path(".")) / ".dazeruvuv" / "agent" / identity / "sessions";
}

SessionHeader new_session_header(std::string cwd, std::optional<std::string> parent_session) {
  SessionHeader header;
  header.id = fresh_session_id();
  header.timestamp = base::format_utc_offset_timestamp(base::utc_now());
  header.cwd = std::move(cwd);
  header.parent_session = std::move(parent_session);
  return header;
}

// Chooses an id and a path and makes the folder, but does not create the file itself. The first
// rewrite or save does that and sets `written`.
std::expected<SessionFile, CoreError> create_session_file(
    std::string_view cwd, const std::optional<fs::path>& sessions_dir) {
  SessionFile file;
  file.session_id = fresh_session_id();
  const std::string name = session_file_name(base::utc_now(), file.session_id);
  // A folder given by the caller is used as it is, without a subfolder for the working directory.
  const fs::path dir = sessions_dir ? *sessions_dir : sessions_root() / session_folder_key(cwd);
  if (auto made = base::create_private_dirs(dir); !made)
    return std::unexpected(CoreError::io(made.error()));
  file.path = dir / name;
  return file;
}

// Entry lines of a conversation run to a few hundred bytes; reserving by the
// file's size saves the vector most of its regrowth on large files.
constexpr std::uintmax_t kTypicalLineBytes = 400;

std::expected<SessionFileContents, CoreError> read_session_file(const fs::path& path) {
  SessionFileContents contents;
  std::error_code ignored;
  // The size is only a hint, so failing to get it is no error. The check is still needed: on
  // failure file_size returns the largest possible value, and a reservation based on that would
  // throw. A file of 40000 bytes reserves 100 entries.
  if (const auto size = fs::file_size(path, ignored); !ignored)
    contents.entries.reserve(static_cast<std::size_t>(size / kTypicalLineBytes));
  auto scanned = scan_lines(
      path,
      [&](std::string_view first) {
        contents.header = read_header_line(first);
        return contents.header.has_value();
      },
      [&](std::string_view line, std::string_view) {
        // Lines that do not read are left out of the result without an error; the file keeps them
        // until a save or rewrite replaces it.
        if (auto entry = read_entry_line(line)) contents.entries.push_back(std::move(*entry));
      },
      [](std::string_view) {});
  if (!scanned) return std::unexpected(std::move(scanned).error());
  return contents;
}

// Reads no further than the first line. An empty result means that the file is missing or empty,
// or that its first line is not a header; an error means that opening or reading failed.
std::expected<std::optional<SessionHeader>, CoreError> read_session_header(const fs::path& path) {
  if (!path_exists(path)) return std::nullopt;
  auto reader = LineReader::open(path);
  if (!reader) return std::unexpected(CoreError::io(reader.error()));
  auto line = reader->next();
  if (!line) return std::unexpected(CoreError::io(line.error()));
  if (!*line) return std::nullopt;
  return read_header_line(trim_line(**line));
}

std::expected<std::vector<SessionEntry>, CoreError> read_session_entries(const fs::path& path) {
  auto contents = read_session_file(path);
  if (!contents) return std::unexpected(std::move(contents).error());
  return std::move(contents->entries);
}

std::expected<OpenedSessionFile, CoreError> open_session_file_with_entries(const fs::path& path) {
  auto contents = read_session_file(path);
  if (!contents) return std::unexpected(std::move(contents).error());
  OpenedSessionFile opened;
  opened.file.path = path;
  // The substitute id exists in memory only, so opening a file without a header again gives a
  // different one.
  opened.file.session_id = contents->header ? contents->header->id : fresh_session_id();
  // From here on append_entry_line writes to the disk.
  opened.file.written = true;
  for (const SessionEntry& entry : contents->entries)
    if (is_assistant_message_entry(entry)) {
      opened.file.has_assistant = true;
      break;
    }
  // Moved out last, because the loop above still reads the entries.
  opened.entries = std::move(contents->entries);
  return opened;
}

std::expected<SessionFile, CoreError> open_session_file(const fs::path& path) {
  auto opened = open_session_file_with_entries(path);
  if (!opened) return std::unexpected(std::move(opened).error());
  return std::move(opened->file);
}

std::expected<void, CoreError> append_entry_line(SessionFile& file, const SessionEntry& entry) {
  // Before the first full write an append does nothing and reports success. The entry must
  // therefore be among those handed to the later rewrite or save, or it is lost.
  if (!file.written) return {};
  const std::string line = write_session_entry_json(entry);
  if (auto appended = base::append_line(file.path, line, base::LineStart::Fresh); !appended) {
    // After a failed append the file lacks an entry that the session has, so a full write is asked
    // for.
    file.needs_rewrite = true;
    return std::unexpected(CoreError::io(appended.error()));
  }
  return {};
}

// Replaces the whole content with the given header and entries. Unlike save_session_file it does
// not look at the old lines, so whatever is not in `entries` is gone afterwards.
std::expected<void, CoreError> rewrite_session_file(SessionFile& file, const SessionHeader& header,
                                                    std::span<const SessionEntry* const> entries) {
  auto out = AtomicFileWriter::create(file.path);
  if (!out) return std::unexpected(CoreError::io(out.error()));
  auto step = out->write_line(write_session_header_json(header));
  // The loop ends at the first failed write, and the one check after the commit reports it.
  for (std::size_t i = 0; step && i < entries.size(); ++i)
    step = out->write_line(write_session_entry_json(*entries[i]));
  // Commit is reached only when all lines were written; otherwise the error returns with the flags
  // of `file` as they were.
  if (step) step = out->commit();
  if (!step) return std::unexpected(CoreError::io(step.error()));
  file.written = true;
  file.has_assistant = true;
  file.needs_rewrite = false;
  // The new file was built from `entries` alone, so no earlier drop is left to apply.
  file.pending_drops.clear();
  return {};
}

std::expected<void, CoreError> rewrite_session_file(SessionFile& file, const SessionHeader& header,
                                                    std::span<const SessionEntry> entries) {
  const auto pointers = pointers_to(entries);
  return rewrite_session_file(file, header, pointers);
}

// Merges changes into the stored file: the header, then the old lines that are neither replaced
// nor dropped, then `entries` in the order given. An entry that is replaced thus moves behind the
// kept lines. On failure the drops are stored in `file` for the next attempt.
std::expected<void, CoreError> save_session_file(SessionFile& file,
                                                 const SessionHeader& fallback_header,
                                                 std::span<const SessionEntry* const> entries,
                                                 const SaveChanges& changes) {
  // An unreadable file stops the save here, while a missing one gives an empty header and the save
  // goes on to create it.
  auto header = read_session_header(file.path);
  if (!header) {
    mark_rewrite_debt(file, changes);
    return std::unexpected(std::move(header).error());
  }
  std::unordered_set<std::string_view> replaced;
  replaced.reserve(entries.size());
  // The set holds views of the ids, so the entries must outlive the copying below.
  for (const SessionEntry* entry : entries) replaced.insert(entry->id());
  const DropMap dropped(file, changes);

  // The lambda brings its many failure exits to one place, so the debt is recorded once whichever
  // step failed.
  auto written = [&]() -> std::expected<void, CoreError> {
    auto out = AtomicFileWriter::create(file.path);
    if (!out) return std::unexpected(CoreError::io(out.error()));
    // The header already in the file wins, which keeps its id and start time; the fallback serves
    // a file that has none.
    if (auto step = out->write_line(write_session_header_json(header->value_or(fallback_header)));
        !step)
      return std::unexpected(CoreError::io(step.error()));
    std::string unreadable;
    // The old file is read while the new one is being written, so this has to come before the
    // commit that replaces it.
    if (auto kept = copy_kept_lines(file.path, replaced, dropped, *out, unreadable); !kept)
      return kept;
    for (const SessionEntry* entry : entries)
      if (auto step = out->write_line(write_session_entry_json(*entry)); !step)
        return std::unexpected(CoreError::io(step.error()));
    // Last before the rename, so a failure before it does not set them aside twice.
    if (auto aside = set_aside_unreadable(file.path, unreadable); !aside) return aside;
    if (auto step = out->commit(); !step) return std::unexpected(CoreError::io(step.error()));
    return {};
  }();
  if (!written) {
    mark_rewrite_debt(file, changes);
    return written;
  }
  // Reached only after the commit, when the drops of this save and the pending ones are both in
  // the file.
  file.written = true;
  file.has_assistant = true;
  file.needs_rewrite = false;
  file.pending_drops.clear();
  return {};
}

std::expected<void, CoreError> save_session_file(SessionFile& file,
                                                 const SessionHeader& fallback_header,
                                                 std::span<const SessionEntry> entries,
                                                 const SaveChanges& changes) {
  const auto pointers = pointers_to(entries);
  return save_session_file(file, fallback_header, pointers, changes);
}

bool is_assistant_message_entry(const SessionEntry& entry) {
  const auto* message = entry.get_if<MessageEntry>();
  // Both tests are needed, since a MessageEntry can also hold a message that is not from the
  // assistant.
  return message != nullptr && message->message.is<agent::AssistantMessageData>();
}

}  // namespace vorl::core::session
