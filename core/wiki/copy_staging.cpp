// A staging folder is named as a writer's temporary (".copy.tmp-" and
// twelve hex digits), so listings of the copy leave it out as they leave
// out temporaries, and the clearing of a dead copy knows it.
#include "core/wiki/copy_staging.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <utility>

#include "base/files_seam.hpp"

namespace vorl::core::wiki {
namespace {

constexpr std::string_view kStagingStem = "copy";
constexpr mode_t kStagingMode = 0700;
constexpr int kNameAttempts = 16;

// Keeps the low 48 bits, padded to twelve hex digits: a value of 0x1234000000000abc gives
// ".copy.tmp-000000000abc".
std::string staging_name() {
  std::uint64_t value = 0;
  // GRND_NONBLOCK makes the call fail rather than wait when the kernel's random pool is not ready
  // yet.
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = std::random_device{}();  // mkdirat still refuses a name taken
  }
  return fmt::format(".{}.tmp-{:012x}", kStagingStem, value & 0xFFFF'FFFF'FFFFu);
}

}  // namespace

bool is_staging_folder_name(std::string_view entry) {
  return base::is_writer_temp_of(entry, kStagingStem);
}

// The source is marked gone because its staging_ is null after the move; its destructor must
// neither use that pointer nor unlink the file the new object now owns.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : staging_(std::move(other.staging_)),
      temp_(std::move(other.temp_)),
      gone_(std::exchange(other.gone_, true)) {}

StagedFile::~StagedFile() {
  temp_.fd.reset();
  if (!gone_) ::unlinkat(staging_->fd.get(), temp_.name.c_str(), 0);
}

// The descriptor is released before the close, so the destructor cannot close the same number
// again. EINTR counts as success: Linux has freed the descriptor by then, and a retry could hit
// another file's.
std::expected<void, int> StagedFile::close() {
  // A close can report a write the file system could not make (NFS).
  if (::close(temp_.fd.release()) != 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

std::expected<void, int> StagedFile::rename_into(const CopyFolder& folder, std::string_view name) {
  const std::string target(name);
  if (base::files_seam::calls().renameat(staging_->fd.get(), temp_.name.c_str(), folder.fd.get(),
                                         target.c_str()) != 0) {
    return std::unexpected(errno);
  }
  // Set after a successful rename only; after a failed one the destructor still removes the
  // temporary.
  gone_ = true;
  return {};
}

// AT_REMOVEDIR takes an empty folder only, so a StagedFile that outlives this object would leave
// its folder behind.
CopyStaging::~CopyStaging() {
  for (const Folder& folder : folders_) {
    ::unlinkat(folder.parent->fd.get(), folder.name.c_str(), AT_REMOVEDIR);
  }
}

// One folder per device is enough, since a rename works within one file system. A taken name is
// tried again with a new one, up to kNameAttempts times, then EEXIST is returned.
std::expected<CopyFolderRef, int> CopyStaging::folder_beside(const CopyFolderRef& beside) {
  const auto same_device = [&](const Folder& f) { return f.folder->device == beside->device; };
  if (auto found = std::find_if(folders_.begin(), folders_.end(), same_device);
      found != folders_.end()) {
    return found->folder;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = staging_name();
    if (::mkdirat(beside->fd.get(), name.c_str(), kStagingMode) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    auto folder = open_copy_folder(beside->fd.get(), name.c_str());
    if (!folder) {
      ::unlinkat(beside->fd.get(), name.c_str(), AT_REMOVEDIR);
      return std::unexpected(folder.error());
    }
    folders_.push_back({beside, std::move(name), *folder});
    return *folder;
  }
  return std::unexpected(EEXIST);
}

std::expected<StagedFile, int> CopyStaging::create(const CopyFolderRef& beside,
                                                   std::string_view name, unsigned mode) {
  auto folder = folder_beside(beside);
  if (!folder) return std::unexpected(folder.error());
  auto temp = base::create_writer_temp((*folder)->fd.get(), name, mode);
  if (!temp) return std::unexpected(temp.error());
  return StagedFile(*folder, std::move(*temp));
}

}  // namespace vorl::core::wiki
