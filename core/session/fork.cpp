// The two forks of the open session.
#include "core/session/fork.hpp"

#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "core/session/path_walk.hpp"
#include "core/session/session_store.hpp"

namespace vorl::core::session {
namespace {

// Forks the open session in three stages: the wanted path is copied out of the tree under read
// access, written to a new file, and only then is the manager switched to that file. Both forks
// share copy_entries and write_fork_file; they differ in which path they keep and in whether the
// tree in memory is trimmed during the switch. Each error returns before the switch, so the order
// of the stages is what keeps the old session in place on failure.
spdlog::logger& fork_log() {
  static const auto logger = base::log::get("vorl_ai_core::session::manager");
  return *logger;
}

// The entries of `ids` in order; ids the map lacks are passed over.
std::vector<SessionEntry> copy_entries(const std::vector<std::string>& ids, const EntryMap& entries) {
  // The entries are copied, not pointed to, because the caller gives up its access to the tree
  // before they are written.
  std::vector<SessionEntry> out;
  out.reserve(ids.size());
  for (const std::string& id : ids)
    if (const SessionEntry* entry = get_entry(entries, id)) out.push_back(*entry);
  return out;
}

struct WrittenFork {
  SessionFile file;
  std::string session_id;
};

// A new file for `cwd` holding a header whose parent is the manager's
// session, then `entries`. The header's id is drawn apart from the id in
// the file's name.
std::expected<WrittenFork, CoreError> write_fork_file(const SessionManager& manager,
                                                      const std::vector<SessionEntry>& entries,
                                                      const std::string& cwd) {
  auto file = create_session_file(cwd, manager.sessions_dir());
  if (!file) return std::unexpected(std::move(file).error());
  // The parent is the manager's present session id, so the header has to be made before
  // switch_session replaces it.
  const SessionHeader header = new_session_header(cwd, manager.session_id());
  if (auto written = rewrite_session_file(*file, header, entries); !written)
    return std::unexpected(std::move(written).error());
  // Sets the file record to the header's id, so that the record and the id handed to
  // switch_session agree.
  file->session_id = header.id;
  for (const SessionEntry& entry : entries)
    if (is_assistant_message_entry(entry)) file->has_assistant = true;
  return WrittenFork{std::move(*file), header.id};
}

}  // namespace

std::expected<std::filesystem::path, CoreError> fork_session(SessionManager& manager,
                                                             std::string_view leaf_id,
                                                             std::string cwd) {
  std::vector<SessionEntry> copied;
  {
    // The block limits the read access to the copying; it has ended before the file is written and
    // the manager is switched.
    auto open = manager.read();
    auto path = get_path_to(open->tree, leaf_id);
    if (!path) return std::unexpected(std::move(path).error());
    copied = copy_entries(*path, open->tree.entries);
  }
  auto fork = write_fork_file(manager, copied, cwd);
  if (!fork) return std::unexpected(std::move(fork).error());
  // Path and id are copied now because the switch below moves both out of `fork`, and they are
  // still needed for the log and the result.
  std::filesystem::path file_path = fork->file.path;
  const std::string id = fork->session_id;
  manager.switch_session(std::move(fork->file), std::move(fork->session_id), std::move(cwd));
  fork_log().info("[Session] Forked to new session: {}", id);
  return file_path;
}

std::expected<std::filesystem::path, CoreError> fork_and_truncate(SessionManager& manager,
                                                                  std::string_view entry_id,
                                                                  std::string cwd) {
  fork_log().info("[Session] Fork and truncate at entry: {}", base::short_text(entry_id));
  std::vector<std::string> kept;
  std::vector<SessionEntry> copied;
  {
    auto open = manager.read();
    auto path = get_path_to(open->tree, entry_id);
    if (!path) return std::unexpected(std::move(path).error());
    kept = std::move(*path);
    // Drops the entry itself, but never empties the path. For root r with child a and grandchild
    // b: forking at b keeps r and a, forking at a keeps r, and forking at r also keeps r.
    if (kept.size() >= 2) kept.pop_back();
    copied = copy_entries(kept, open->tree.entries);
  }
  std::optional<std::string> new_leaf;
  // In the same example the new leaf is a when forking at b, and none when only r is kept.
  if (kept.size() >= 2) new_leaf = kept.back();
  fork_log().info("[Session] Truncated path: {} entries, new leaf: {}", kept.size(),
             base::debug_optional(new_leaf));

  // The file first: a failure here leaves the tree and its leaf as they were.
  auto fork = write_fork_file(manager, copied, cwd);
  if (!fork) return std::unexpected(std::move(fork).error());
  std::filesystem::path file_path = fork->file.path;
  const std::string id = fork->session_id;
  // The callback refers to `kept` and `new_leaf` in this function's frame, so it must run before
  // this function returns and must not be stored.
  manager.switch_session(std::move(fork->file), std::move(fork->session_id), std::move(cwd),
                         [&](EntryTree& tree) {
                           // The set holds views into the strings of `kept`, which must stay
                           // unchanged while the set is in use.
                           const std::unordered_set<std::string_view> on_path(kept.begin(), kept.end());
                           // Removes everything off the kept path: the entry forked at (unless it
                           // is the root), its descendants and all other branches.
                           tree.entries.erase_if([&](const auto& item) { return !on_path.contains(item.first); });
                           tree.current_leaf_id = new_leaf;
                           fork_log().info("[Session] Tree truncated to {} entries", tree.entries.size());
                         });
  fork_log().info("[Session] Forked and truncated to new session: {}", id);
  return file_path;
}

}  // namespace vorl::core::session
