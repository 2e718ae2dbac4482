// The files of a folder copy on their way in: each one written whole under a
// temporary name in the copy's staging folder (core/wiki/copy_staging.hpp),
// then a batch of them made durable by one sync of their file system and
// renamed into place. A copy so pays one sync for many files, not one per
// file, and still no file stands under its name before its bytes are on the
// disk. A waiting file holds no descriptor; a batch holds the folders its
// files go to, and ends at a number of folders, of bytes or of files. A full
// batch is synced and renamed on a thread of its own while the copy fills
// the next one, so the disk works while the copy reads; at most one batch of
// a copy is under way so.
//
//   CopyStaging staging;
//   CopyBatch batch;
//   // For each file of the copy:
//   batch.make_room(folder);    // first: places for its folder and its open temporary
//   auto file = staging.create(folder, name, mode);
//   // ... the file written whole, then file->close() ...
//   batch.add(folder, name, shown, std::move(*file), bytes);  // a full batch goes to be committed
//   // Once every file is in:
//   batch.commit();             // the batch under way ends, the rest synced and renamed into place
//   // A batch dropped before its commit removes its temporaries: no file appears.
//   // After any error none is renamed any more.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/wiki/copy_folder.hpp"
#include "core/wiki/copy_staging.hpp"

namespace vorl::core::wiki {

struct CopyBatchError {
  int err = 0;
  std::filesystem::path path;  // the file whose sync or rename failed
};

// How many descriptors the waiting files of all the copies of the process
// hold at once: one per folder a batch's files go to, and one for each
// temporary being written. Copies that run at once so still leave nearly
// all of a desktop session's 1024 descriptors to the windows, sockets and
// terminals.
inline constexpr std::size_t kMostWaitingDescriptors = 128;

// A copy's batch goes to be committed once its files go to this many
// folders: one committing and one filling hold the process's places between
// them.
inline constexpr std::size_t kBatchFolders = kMostWaitingDescriptors / 2 - 1;

// A batch goes at this many files too, which bounds the names it keeps.
inline constexpr std::size_t kBatchFiles = std::size_t{1} << 14;

class CopyBatch {
 public:
  // About this many bytes wait at once at most, half in each of the two
  // batches.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;

  CopyBatch() = default;
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;
  ~CopyBatch();

  // Takes the places the next file needs from the process's before its
  // temporary is made: one for the temporary while it is written, and one
  // for `folder` unless a file of this batch already goes there. When they
  // are not free, lets the batch under way end and, if still not, commits
  // this batch too, giving back its places, and waits for them: a batch that
  // waits holds none, so the copies of other threads go on and free theirs.
  [[nodiscard]] std::expected<void, CopyBatchError> make_room(const CopyFolderRef& folder);

  // Takes `file`, closed and filled with `bytes` bytes, to be renamed to
  // `name` in `folder` (`shown` names it in errors), in the places make_room
  // took; once the batch is full, waits for the one under way to end and
  // sends this one off to be committed. Fails with the error of the one that
  // was under way.
  [[nodiscard]] std::expected<void, CopyBatchError> add(CopyFolderRef folder, std::string name,
                                                        std::filesystem::path shown,
                                                        StagedFile file, std::uint64_t bytes);

  [[nodiscard]] bool empty() const { return waiting_.empty(); }

  // Lets the batch under way end, then syncs every file system the waiting
  // files are on and renames each into place. After a failure none is
  // renamed any more, and the temporaries still waiting are removed; the
  // batch is empty either way.
  [[nodiscard]] std::expected<void, CopyBatchError> commit();

 private:
  struct Waiting {
    CopyFolderRef folder;
    std::string name;
    std::filesystem::path shown;
    StagedFile file;
  };

  [[nodiscard]] static std::expected<void, CopyBatchError> sync_all(
      const std::vector<Waiting>& files);
  [[nodiscard]] static std::expected<void, CopyBatchError> sync_and_rename(
      std::vector<Waiting>& files);
  // Syncs and renames `files`, removes those left and gives back `places`.
  [[nodiscard]] static std::expected<void, CopyBatchError> commit_files(
      std::vector<Waiting> files, std::size_t places);
  // The result of the batch under way, once it has ended; success when none is.
  [[nodiscard]] std::expected<void, CopyBatchError> settle();
  [[nodiscard]] std::expected<void, CopyBatchError> send_off();
  [[nodiscard]] bool full() const;
  // Removes the waiting temporaries and gives back their places.
  void drop();
  void give_back_places();

  std::vector<Waiting> waiting_;
  // The folders the waiting files go to, each holding one place.
  std::unordered_set<const CopyFolder*> folders_;
  // Taken from the process's: one per folder of `folders_`, and one more
  // between make_room and add.
  std::size_t places_ = 0;
  std::uint64_t bytes_ = 0;
  // The batch sent off, synced and renamed on its own thread; it holds its
  // places until its files are renamed or removed.
  std::future<std::expected<void, CopyBatchError>> under_way_;
};

}  // namespace vorl::core::wiki
