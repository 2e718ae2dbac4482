// The open session: its id, its file record, the summary model, and the entry
// tree that every message of a conversation is appended to.
//
// Thread-safety: the tree and the file record sit together behind one
// reader-writer lock (OpenSession), taken in short sections and never across
// a model request; an append holds the write lock across its file write, so
// the file's line order is the order in which entries arrived. The other
// fields (session id, name, model, key) are guarded by the caller: the
// application holds its own lock on the manager for each whole operation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked.hpp"
#include "core/config/core_error.hpp"
#include "core/session/entry_tree.hpp"
#include "core/session/session_store.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"

namespace vorl::core::session {

// What the manager's lock guards: the tree and the record of its file
// (absent: the session lives in memory only).
struct OpenSession {
  EntryTree tree;
  std::optional<SessionFile> file;
};

struct ManagerOptions {
  std::uint64_t default_context_window = 128000;  // the default_context_tokens setting
  // Where new session files go; by default the working folder's key folder
  // under the identity's sessions folder.
  std::optional<std::filesystem::path> sessions_dir;
};

class SessionManager {
 public:
  using ReadGuard = base::LockGuard<const OpenSession, std::shared_lock<std::shared_mutex>>;
  using WriteGuard = base::LockGuard<OpenSession, std::unique_lock<std::shared_mutex>>;

  // A session with a prepared file whose id becomes the session's, and a
  // tree of one session-start entry.
  SessionManager(std::string cwd, std::optional<std::string> name, SessionFile file,
                 ManagerOptions options);
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  [[nodiscard]] const std::string& session_id() const { return session_id_; }
  [[nodiscard]] const std::optional<std::string>& name() const { return name_; }
  [[nodiscard]] const std::string& cwd() const { return cwd_; }
  [[nodiscard]] std::uint64_t default_context_window() const { return default_context_window_; }
  [[nodiscard]] const std::optional<llm::Model>& model() const { return model_; }
  [[nodiscard]] const std::optional<std::string>& api_key() const { return api_key_; }
  // Where new session files go, when a folder was given.
  [[nodiscard]] const std::optional<std::filesystem::path>& sessions_dir() const { return sessions_dir_; }
  // A copy of the file record, taken under the read lock.
  [[nodiscard]] std::optional<SessionFile> session_file() const;

  // The model and key that summary requests use; replaced together.
  void set_summary_model(std::optional<llm::Model> model, std::optional<std::string> api_key);

  // A fresh session: new id, the given name, a tree of one session-start
  // entry and a new prepared file. When the file cannot be prepared the error
  // is returned and the new session lives in memory only (it never writes
  // into the previous session's file).
  [[nodiscard]] std::expected<std::string, CoreError> new_session(std::optional<std::string> name);

  // Records one conversation message under the current leaf (the root when
  // there is none) and makes it the leaf. The file is first written, header
  // and the whole tree, path first, with the first assistant message; after
  // that each entry is one appended line, or a whole-file rewrite while an
  // earlier write has failed. A failed write leaves the entry in the tree.
  [[nodiscard]] std::expected<void, CoreError> append_entry(const llm::Message& message);
  // The same for an entry of any kind built by the caller, hung under its
  // own parent_id (the session error "Entry {} not found" when the tree lacks
  // that parent; nothing changes then).
  [[nodiscard]] std::expected<void, CoreError> append_entry_under(SessionEntry entry);

  // A copy of the whole tree.
  [[nodiscard]] EntryTree current_session_info() const;

  // Makes a stored session the open one: the tree built from `loaded_entries`
  // (file order) with its links repaired, and `loaded_file` as the record;
  // the session id becomes the record's. Name, model and key stay.
  void load_session_tree(std::vector<SessionEntry> loaded_entries, SessionFile loaded_file);

  // Continues in another, already written file (a fork): its record, the
  // session id its header names and the working folder it was made for.
  // `change` runs on the tree in the same write section, so no reader sees
  // the new file with the old tree. Name, model and key stay.
  void switch_session(SessionFile file, std::string session_id, std::string cwd,
                      const std::function<void(EntryTree&)>& change = {});

  // Rewinds to just before `target_id`: answers the conversation up to the
  // target's parent, keeps only that path in memory (the file keeps every
  // entry) and makes the parent the leaf (none when the path is the root
  // alone, or the target is the root).
  [[nodiscard]] std::expected<std::vector<llm::Message>, CoreError> navigate_to(
      std::string_view target_id);
  // The conversation up to and including `entry_id`; changes nothing.
  [[nodiscard]] std::expected<std::vector<llm::Message>, CoreError> get_messages_to_leaf(
      std::string_view entry_id) const;

  // The lock, for operations of their own on the tree (compaction, branch
  // summaries). Keep sections short; never hold a guard across a request.
  [[nodiscard]] ReadGuard read() const { return state_.read(); }
  [[nodiscard]] WriteGuard write() { return state_.write(); }

  // Rewrites the session file atomically from `open` (take it from write()):
  // the file's header, every line of the file that the tree does not replace
  // (branches that navigation left out of memory stay) except the ids
  // `changes` drops, then every entry of the tree. Does nothing without a
  // file. A failure is remembered in the record, so the next write retries the
  // whole file and still leaves the drops out.
  [[nodiscard]] std::expected<void, CoreError> save_session(OpenSession& open,
                                                            const SaveChanges& changes = {}) const;
  // The header a rewrite uses when the file has none: this session's id and
  // working folder.
  [[nodiscard]] SessionHeader fallback_header() const;

 private:
  [[nodiscard]] std::expected<void, CoreError> record_entry(OpenSession& open, SessionEntry entry);
  [[nodiscard]] std::expected<void, CoreError> write_first_time(OpenSession& open) const;

  std::string session_id_;
  std::optional<std::string> name_;
  std::optional<llm::Model> model_;
  std::optional<std::string> api_key_;
  std::string cwd_;
  std::uint64_t default_context_window_;
  std::optional<std::filesystem::path> sessions_dir_;
  base::SharedLocked<OpenSession> state_;
};

// The manager of the first session: the process's current folder as the
// working folder ("." when it cannot be read), named after its last component
// ("Untitled" when it has none), with a prepared file whose id is the
// session's. Fails with the error of preparing the file.
[[nodiscard]] std::expected<std::unique_ptr<SessionManager>, CoreError> create_session_manager(
    ManagerOptions options = {});

// The process's current folder as text, invalid bytes as U+FFFD; "." when it
// cannot be read.
[[nodiscard]] std::string current_folder_text();

}  // namespace vorl::core::session
