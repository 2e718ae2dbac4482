// One syncfs per file system of the batch: it writes out every dirty page of
// that file system and reports a writeback error of any of them, which is
// what one fsync per file would give at a fraction of the journal commits
// and disk cache flushes. The places for waiting files are one semaphore for
// the process, given back only once a batch's temporaries are closed.
#include "core/wiki/copy_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <semaphore>
#include <system_error>
#include <utility>

#include "base/files_seam.hpp"

namespace vorl::core::wiki {
namespace {

std::counting_semaphore<>& process_places() {
  static std::counting_semaphore<> places(kMostWaitingFiles);
  return places;
}

}  // namespace

std::expected<CopyFolderRef, int> open_copy_folder(int parent, const char* name, LastLink last) {
  const int nofollow = last == LastLink::Refuse ? O_NOFOLLOW : 0;
  base::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  return std::make_shared<const CopyFolder>(CopyFolder{std::move(fd), info.st_dev});
}

CopyBatch::~CopyBatch() {
  (void)settle();
  drop();
}

std::expected<void, CopyBatchError> CopyBatch::make_room() {
  if (places_ > waiting_.size()) return {};  // the last place taken still waits for its file
  if (!process_places().try_acquire()) {
    if (auto ended = settle(); !ended) {
      drop();
      return ended;
    }
    if (!process_places().try_acquire()) {
      if (auto committed = commit(); !committed) return committed;
      process_places().acquire();
    }
  }
  ++places_;
  return {};
}

void CopyBatch::drop() {
  waiting_.clear();
  bytes_ = 0;
  give_back_places();
}

void CopyBatch::give_back_places() {
  if (places_ > 0) process_places().release(static_cast<std::ptrdiff_t>(places_));
  places_ = 0;
}

std::expected<void, CopyBatchError> CopyBatch::add(CopyFolderRef folder, std::string name,
                                                   std::filesystem::path shown,
                                                   base::PendingFileAt file, std::uint64_t bytes) {
  if (waiting_.empty()) waiting_.reserve(kBatchFiles);
  waiting_.push_back({std::move(folder), std::move(name), std::move(shown), std::move(file)});
  bytes_ += bytes;
  if (waiting_.size() < kBatchFiles && bytes_ < kMostBytes / 2) return {};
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
    const dev_t device = file.folder->device;
    if (std::find(synced.begin(), synced.end(), device) != synced.end()) continue;
    int result = 0;
    do {
      result = base::files_seam::calls().syncfs(file.folder->fd.get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(CopyBatchError{errno, file.shown});
    synced.push_back(device);
  }
  return {};
}

std::expected<void, CopyBatchError> CopyBatch::sync_and_rename(std::vector<Waiting>& files) {
  if (auto synced = sync_all(files); !synced) return synced;
  for (Waiting& file : files) {
    if (auto renamed = file.file.rename_over(file.name); !renamed) {
      return std::unexpected(CopyBatchError{renamed.error(), file.shown});
    }
  }
  return {};
}

std::expected<void, CopyBatchError> CopyBatch::commit_files(std::vector<Waiting> files,
                                                            std::size_t places) {
  auto result = sync_and_rename(files);
  files.clear();  // closes the temporaries (removing those not renamed) and their folders
  if (places > 0) process_places().release(static_cast<std::ptrdiff_t>(places));
  return result;
}

std::expected<void, CopyBatchError> CopyBatch::commit() {
  if (auto ended = settle(); !ended) {
    drop();
    return ended;
  }
  bytes_ = 0;
  return commit_files(std::exchange(waiting_, {}), std::exchange(places_, 0));
}

}  // namespace vorl::core::wiki
