// Creating, starting, appending to and loading the open session.
#include "core/session/manager.hpp"

#include <unistd.h>

#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"
#include "base/log_forms.hpp"
#include "core/session/load.hpp"
#include "core/session/messages.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::core::session {
namespace {

namespace fs = std::filesystem;

// Keeps one open conversation in memory as a tree of entries and mirrors it to a session file.
// Both append paths hang an entry in the tree under the write lock, then record_entry decides
// whether the disk gets nothing yet, a first full write, one more line or a whole rewrite.
// Starting, loading or switching a session replaces the file record, and the tree or the id where
// needed, under that same lock. A session without a file record keeps working in memory.
spdlog::logger& log() {
  static const auto logger = base::log::get("vorl_ai_core::session::manager");
  return *logger;
}

// Gives no name when the path has no usable last component: "/" and "/work/" both end in an empty
// filename, and the "." that current_folder_text answers on failure is refused too.
// create_session_manager then falls back to "Untitled".
std::optional<std::string> folder_name(std::string_view folder) {
  const fs::path path(folder);
  const std::string last = path.filename().string();
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return base::to_valid_utf8(last);
}

// The first write puts the path from the root to the leaf first, then every
// other entry the tree holds, so nothing in memory is left out of the file.
std::vector<const SessionEntry*> entries_for_first_write(const EntryTree& tree) {
  // These pointers lead into the tree, so the list is good only while the tree stays unchanged;
  // write_first_time uses it up while its caller still holds the write guard.
  std::vector<const SessionEntry*> out;
  out.reserve(tree.entries.size());
  std::unordered_set<std::string_view> placed;
  if (tree.current_leaf_id) {
    if (auto path = get_path_to(tree, *tree.current_leaf_id)) {
      for (const std::string& id : *path) {
        const auto found = tree.entries.find(id);
        // The set views the tree's own key, not the string in `path`, because `path` is gone by
        // the time the last loop asks `placed`.
        if (found == tree.entries.end() || !placed.insert(found->first).second) continue;
        out.push_back(&found->second);
      }
    }
  }
  // For a path root, u, a and a side entry x, this adds only x. Without a leaf nothing is placed
  // yet, and the whole tree goes out in map order.
  for (const auto& [id, entry] : tree.entries)
    if (!placed.contains(id)) out.push_back(&entry);
  return out;
}

void log_loaded_entries(const std::vector<SessionEntry>& entries, const fs::path& path) {
  log().info("[SESSION_LOAD] Loading {} entries from {}", entries.size(), path.string());
  // Without this check the ids and parent texts of a long session would be gathered for each entry
  // even when the level discards them.
  if (!log().should_log(spdlog::level::info)) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    log().info("[SESSION_LOAD] Entry {}: id={}, type={}, parent_id={}", i, entries[i].id(),
               entry_kind_name(entries[i].kind()), base::debug_optional(entries[i].parent_id()));
  }
}

}  // namespace

std::string current_folder_text() {
  std::error_code error;
  // The error_code overload reports an unreadable folder through `error` instead of throwing.
  const fs::path folder = fs::current_path(error);
  if (error) return ".";
  return base::to_valid_utf8(folder.string());
}

SessionManager::SessionManager(std::string cwd, std::optional<std::string> name, SessionFile file,
                               ManagerOptions options)
    : session_id_(file.session_id),
      name_(std::move(name)),
      cwd_(std::move(cwd)),
      default_context_window_(options.default_context_window),
      sessions_dir_(std::move(options.sessions_dir)) {
  // The id was copied out of `file` in the initializer list, so the record can be moved from here,
  // and the start entry carries the same id as the record.
  auto open = state_.write();
  open->tree = make_single_root_tree(make_session_start_entry(session_id_));
  open->file = std::move(file);
}

std::expected<std::unique_ptr<SessionManager>, CoreError> create_session_manager(
    ManagerOptions options) {
  std::string cwd = current_folder_text();
  auto file = create_session_file(cwd, options.sessions_dir);
  if (!file) return std::unexpected(std::move(file).error());
  std::optional<std::string> name = folder_name(cwd).value_or("Untitled");
  // `cwd` and `options` are given away only here, after the file and the name have been derived
  // from them.
  return std::make_unique<SessionManager>(std::move(cwd), std::move(name), std::move(*file),
                                          std::move(options));
}

std::optional<SessionFile> SessionManager::session_file() const { return read()->file; }

void SessionManager::set_summary_model(std::optional<llm::Model> model,
                                       std::optional<std::string> api_key) {
  model_ = std::move(model);
  api_key_ = std::move(api_key);
}

std::expected<std::string, CoreError> SessionManager::new_session(std::optional<std::string> name) {
  session_id_ = new_uuid_v4();
  name_ = std::move(name);
  log().info("[Session] Creating new session: {}", session_id_);
  {
    // Tree and record change in one section, so no reader sees the new tree beside the old file.
    // Clearing the record before a new file is prepared is what keeps a failure below from leaving
    // the old file attached.
    auto open = write();
    open->tree = make_single_root_tree(make_session_start_entry(session_id_));
    open->file.reset();
  }
  // Runs without the tree lock, so readers are not held up by disk work. On an error the id, name
  // and tree are already the new ones.
  auto file = create_session_file(cwd_, sessions_dir_);
  if (!file) return std::unexpected(std::move(file).error());
  write()->file = std::move(*file);
  log().info("[Session] Created new persistence file");
  return session_id_;
}

std::expected<void, CoreError> SessionManager::append_entry(const llm::Message& message) {
  MessageEntry entry;
  entry.message = agent_message_from_llm(message);
  entry.id = new_uuid_v4();
  auto open = write();
  const EntryTree& tree = open->tree;
  // A fresh tree has a root but no leaf, so its first message hangs under the start entry. An
  // empty tree, as from an empty file, gives no parent at all, and record_entry then makes the
  // message the root.
  if (tree.current_leaf_id) {
    entry.parent_id = tree.current_leaf_id;
  } else if (tree.entries.contains(tree.root_id)) {
    entry.parent_id = tree.root_id;
  }
  entry.timestamp = base::utc_now();
  return record_entry(*open, std::move(entry));
}

std::expected<void, CoreError> SessionManager::append_entry_under(SessionEntry entry) {
  // The guard covers both the parent check and the insertion, so the parent cannot vanish in
  // between. An entry without a parent_id skips the check.
  auto open = write();
  if (const auto& parent = entry.parent_id(); parent && !open->tree.entries.contains(*parent))
    return std::unexpected(CoreError::session(fmt::format("Entry {} not found", *parent)));
  return record_entry(*open, std::move(entry));
}

// The caller must hold the write guard that `open` came from. With a prepared file, a user message
// only enters the tree; the first assistant message writes everything so far; the entry after that
// adds a single line.
std::expected<void, CoreError> SessionManager::record_entry(OpenSession& open, SessionEntry entry) {
  // Both facts are read first: the entry is moved away and the tree is no longer empty after the
  // insertion.
  const bool is_assistant = is_assistant_message_entry(entry);
  const bool first_root = open.tree.entries.empty();
  const std::string id = add_entry_as_leaf(open.tree, std::move(entry));
  if (first_root) open.tree.root_id = id;
  if (!open.file) return {};
  SessionFile& file = *open.file;
  // Must be tested before the plain append: adding one line after a failed write would leave the
  // earlier entry out of the file.
  if (file.written && file.needs_rewrite) return save_session(open);
  if (file.written) return append_entry_line(file, *get_entry(open.tree.entries, id));
  if (is_assistant) return write_first_time(open);
  return {};
}

std::expected<void, CoreError> SessionManager::write_first_time(OpenSession& open) const {
  SessionHeader header;
  header.id = session_id_;
  header.timestamp = base::format_utc_offset_timestamp(base::utc_now());
  header.cwd = current_folder_text();
  const auto entries = entries_for_first_write(open.tree);
  return rewrite_session_file(*open.file, header, entries);
}

std::expected<void, CoreError> SessionManager::save_session(OpenSession& open,
                                                            const SaveChanges& changes) const {
  if (!open.file) return {};
  std::vector<const SessionEntry*> entries;
  entries.reserve(open.tree.entries.size());
  // Pointers spare a copy of each entry and hold because the caller's write guard keeps the tree
  // still.
  for (const auto& [id, entry] : open.tree.entries) entries.push_back(&entry);
  return save_session_file(*open.file, fallback_header(), entries, changes);
}

SessionHeader SessionManager::fallback_header() const {
  SessionHeader header = new_session_header(cwd_, std::nullopt);
  // The id set by new_session_header gives way to the open session's.
  header.id = session_id_;
  return header;
}

// The temporary guard lives until the returned copy is complete, so the caller gets a consistent
// tree and holds no lock.
EntryTree SessionManager::current_session_info() const { return read()->tree; }

void SessionManager::load_session_tree(std::vector<SessionEntry> loaded_entries,
                                       SessionFile loaded_file) {
  log_loaded_entries(loaded_entries, loaded_file.path);
  // Built outside the lock; readers see the old tree or the whole new one.
  LoadedTree loaded = build_entry_tree(std::move(loaded_entries));
  log().info("[SESSION_LOAD] Set current_leaf_id to {}",
             base::debug_optional(loaded.tree.current_leaf_id));
  // Taken before the swap, after which `loaded.tree` is the old tree.
  const std::size_t count = loaded.tree.entries.size();
  {
    auto open = write();
    // The old tree goes away with `loaded`, after the lock is released.
    std::swap(open->tree, loaded.tree);
    open->file = std::move(loaded_file);
    // Read from the stored record, since `loaded_file` has been moved from.
    session_id_ = open->file->session_id;
  }
  log().info("[SESSION_LOAD] Session loaded successfully. Total entries in tree: {}", count);
}

void SessionManager::switch_session(SessionFile file, std::string session_id, std::string cwd,
                                    const std::function<void(EntryTree&)>& change) {
  auto open = write();
  // `change` runs with the write lock held and must work on the tree it is given; calling read()
  // or write() on this manager would lock the same mutex twice. An empty function leaves the tree
  // as it is.
  if (change) change(open->tree);
  open->file = std::move(file);
  session_id_ = std::move(session_id);
  cwd_ = std::move(cwd);
}

}  // namespace vorl::core::session
