// One syncfs per file system of the batch: it writes out every dirty page of
// that file system and reports a writeback error of any of them, which is
// what one fsync per file would give at a fraction of the journal commits
// and disk cache flushes. The sync goes through the staging folder, opened
// before any file of the copy was written there, so an error of any of them
// is reported. The places for waiting files are one semaphore for the
// process, given back only once a batch's files are renamed or removed.
#include "core/wiki/copy_batch.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <utility>

#include "base/files_seam.hpp"

namespace vorl::core::wiki {
namespace {

std::counting_semaphore<>& process_places() {
  static std::counting_semaphore<> places(kMostWaitingDescriptors);
  return places;
}

bool try_take_places(std::size_t count) {
  for (std::size_t taken = 0; taken < count; ++taken) {
    if (!process_places().try_acquire()) {
      if (taken > 0) process_places().release(static_cast<std::ptrdiff_t>(taken));
      return false;
    }
  }
  return true;
}

// One copy at a time waits for several places, so that two never hold one
// each while both wait for a second.
void take_places(std::size_t count) {
  static std::mutex waiting;
  const std::lock_guard<std::mutex> one_at_a_time(waiting);
  for (std::size_t taken = 0; taken < count; ++taken) process_places().acquire();
}

}  // namespace

CopyBatch::~CopyBatch() {
  (void)settle();
  drop();
}

std::expected<void, CopyBatchError> CopyBatch::make_room(const CopyFolderRef& folder) {
  const bool writing = places_ > folders_.size();  // a place still waits for its file
  std::size_t needed = (writing ? 0 : 1) + (folders_.contains(folder.get()) ? 0 : 1);
  if (!try_take_places(needed)) {
    if (auto ended = settle(); !ended) {
      drop();
      return ended;
    }
    if (!try_take_places(needed)) {
      if (auto committed = commit(); !committed) return committed;
      needed = 2;  // the batch is empty now
      take_places(needed);
    }
  }
  places_ += needed;
  folders_.insert(folder.get());
  return {};
}

void CopyBatch::drop() {
  waiting_.clear();  // removes the temporaries
  folders_.clear();
  bytes_ = 0;
  give_back_places();
}

void CopyBatch::give_back_places() {
  if (places_ > 0) process_places().release(static_cast<std::ptrdiff_t>(places_));
  places_ = 0;
}

bool CopyBatch::full() const {
  return folders_.size() >= kBatchFolders || waiting_.size() >= kBatchFiles ||
         bytes_ >= kMostBytes / 2;
}

std::expected<void, CopyBatchError> CopyBatch::add(CopyFolderRef folder, std::string name,
                                                   std::filesystem::path shown, StagedFile file,
                                                   std::uint64_t bytes) {
  waiting_.push_back({std::move(folder), std::move(name), std::move(shown), std::move(file)});
  bytes_ += bytes;
  if (places_ > folders_.size()) {  // the temporary is closed: its place goes back
    process_places().release();
    --places_;
  }
  if (!full()) return {};
  return send_off();
}

std::expected<void, CopyBatchError> CopyBatch::settle() {
  if (!under_way_.valid()) return {};
  return under_way_.get();
}

std::expected<void, CopyBatchError> CopyBatch::send_off() {
  if (auto ended = settle(); !ended) {
    drop();
    return ended;
  }
  struct Sent {
    std::vector<Waiting> files;
    std::size_t places = 0;
  };
  // Still this thread's if no thread can be had for it.
  auto sent = std::make_shared<Sent>(Sent{std::exchange(waiting_, {}), std::exchange(places_, 0)});
  folders_.clear();
  bytes_ = 0;
  try {
    under_way_ = std::async(std::launch::async,
                            [sent] { return commit_files(std::move(sent->files), sent->places); });
  } catch (const std::system_error&) {
    return commit_files(std::move(sent->files), sent->places);
  }
  return {};
}

std::expected<void, CopyBatchError> CopyBatch::sync_all(const std::vector<Waiting>& files) {
  std::vector<dev_t> synced;
  for (const Waiting& file : files) {
    const CopyFolder& staging = file.file.staging();
    if (std::find(synced.begin(), synced.end(), staging.device) != synced.end()) continue;
    int result = 0;
    do {
      result = base::files_seam::calls().syncfs(staging.fd.get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(CopyBatchError{errno, file.shown});
    synced.push_back(staging.device);
  }
  return {};
}

std::expected<void, CopyBatchError> CopyBatch::sync_and_rename(std::vector<Waiting>& files) {
  if (auto synced = sync_all(files); !synced) return synced;
  for (Waiting& file : files) {
    if (auto renamed = file.file.rename_into(*file.folder, file.name); !renamed) {
      return std::unexpected(CopyBatchError{renamed.error(), file.shown});
    }
  }
  return {};
}

std::expected<void, CopyBatchError> CopyBatch::commit_files(std::vector<Waiting> files,
                                                            std::size_t places) {
  auto result = sync_and_rename(files);
  files.clear();  // removes the temporaries not renamed, and lets their folders go
  if (places > 0) process_places().release(static_cast<std::ptrdiff_t>(places));
  return result;
}

std::expected<void, CopyBatchError> CopyBatch::commit() {
  if (auto ended = settle(); !ended) {
    drop();
    return ended;
  }
  bytes_ = 0;
  folders_.clear();
  return commit_files(std::exchange(waiting_, {}), std::exchange(places_, 0));
}

}  // namespace vorl::core::wiki
