// The files of a folder copy on their way in: each one written whole under a
// temporary name beside its place, then a batch of them made durable by one
// sync of their file system and renamed into place. A copy so pays one sync
// for many files, not one per file, and still no file stands under its name
// before its bytes are on the disk. A full batch is synced and renamed on a
// thread of its own while the copy fills the next one, so the disk works
// while the copy reads; at most one batch of a copy is under way so.
//
//   CopyBatch batch;
//   // For each file of the copy:
//   batch.make_room();          // first: a place for its temporary (may commit and wait)
//   auto file = base::PendingFileAt::create(folder->fd.get(), name, mode, scope);
//   // ... the file written whole ...
//   batch.add(folder, name, shown, std::move(*file), bytes);  // a full batch goes to be committed
//   // Once every file is in:
//   batch.commit();             // the batch under way ends, the rest synced and renamed into place
//   // A batch dropped before its commit removes its temporaries: no file appears.
//   // After any error none is renamed any more.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/files_at.hpp"

namespace vorl::core::wiki {

// A folder of the copy's target, open for as long as a file of a batch
// waits in it.
struct CopyFolder {
  base::UniqueFd fd;
  dev_t device = 0;  // the file system a sync must reach
};
using CopyFolderRef = std::shared_ptr<const CopyFolder>;

enum class LastLink { Refuse, Follow };

// Opens the folder `name` below `parent` (AT_FDCWD for a plain path); a link
// as its last component is refused (ELOOP) unless `last` says to follow it.
// Fails with the errno value.
[[nodiscard]] std::expected<CopyFolderRef, int> open_copy_folder(int parent, const char* name,
                                                               LastLink last = LastLink::Refuse);

struct CopyBatchError {
  int err = 0;
  std::filesystem::path path;  // the file whose sync or rename failed
};

// How many files wait at once in all the copies of the process together.
// Each holds its temporary open (and locked) and its folder, so copies that
// run at once still leave nearly all of a desktop session's 1024
// descriptors to the windows, sockets and terminals; a batch of this size
// already pays for its sync.
inline constexpr std::size_t kMostWaitingFiles = 128;

// A copy's batch goes to be committed at this many files: one committing and
// one filling hold the process's places between them.
inline constexpr std::size_t kBatchFiles = kMostWaitingFiles / 2;

class CopyBatch {
 public:
  // About this many bytes wait at once at most, half in each of the two
  // batches.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;

  CopyBatch() = default;
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;
  ~CopyBatch();

  // Takes a place for the next file from the process's places before its
  // temporary is made. When none is free, lets the batch under way end and,
  // if still none is free, commits this batch too, giving back its places,
  // and waits for one: a batch that waits holds none, so the copies of other
  // threads go on and free theirs.
  [[nodiscard]] std::expected<void, CopyBatchError> make_room();

  // Takes `file`, filled with `bytes` bytes, to be renamed to `name` in
  // `folder` (`shown` names it in errors), in the place make_room took; once
  // the batch is full, waits for the one under way to end and sends this one
  // off to be committed. Fails with the error of the one that was under way.
  [[nodiscard]] std::expected<void, CopyBatchError> add(CopyFolderRef folder, std::string name,
                                                        std::filesystem::path shown,
                                                        base::PendingFileAt file,
                                                        std::uint64_t bytes);

  [[nodiscard]] bool empty() const { return waiting_.empty(); }

  // Lets the batch under way end, then syncs every file system the waiting
  // files are on and renames each into place. After a failure none is
  // renamed any more, and the temporaries still waiting are removed; the
  // batch is empty either way.
  [[nodiscard]] std::expected<void, CopyBatchError> commit();

 private:
  struct Waiting {
    CopyFolderRef folder;  // before `file`, so it outlives the temporary's removal
    std::string name;
    std::filesystem::path shown;
    base::PendingFileAt file;
  };

  [[nodiscard]] static std::expected<void, CopyBatchError> sync_all(
      const std::vector<Waiting>& files);
  [[nodiscard]] static std::expected<void, CopyBatchError> sync_and_rename(
      std::vector<Waiting>& files);
  // Syncs and renames `files`, closes them and gives back `places`.
  [[nodiscard]] static std::expected<void, CopyBatchError> commit_files(
      std::vector<Waiting> files, std::size_t places);
  // The result of the batch under way, once it has ended; success when none is.
  [[nodiscard]] std::expected<void, CopyBatchError> settle();
  [[nodiscard]] std::expected<void, CopyBatchError> send_off();
  // Removes the waiting temporaries and gives back their places.
  void drop();
  void give_back_places();

  std::vector<Waiting> waiting_;
  // Taken from the process's: one per waiting file, and one more between
  // make_room and add.
  std::size_t places_ = 0;
  std::uint64_t bytes_ = 0;
  // The batch sent off, synced and renamed on its own thread; it holds its
  // places until its temporaries are closed.
  std::future<std::expected<void, CopyBatchError>> under_way_;
};

}  // namespace vorl::core::wiki
