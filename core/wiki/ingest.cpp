// Target names are claimed with mkdirat, or by linking the finished copy in,
// in the raw folder's descriptor; the first free one of "<stamp>_<name>",
// "<stamp>-2_<name>", … A folder copy is marked as under way from its claim
// to its end (core/wiki/dead_copies.hpp).
#include "core/wiki/ingest.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/files_at.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "core/wiki/dead_copies.hpp"
#include "core/wiki/page_files.hpp"
#include "core/wiki/page_path.hpp"
#include "core/wiki/wiki_clock.hpp"
#include "core/wiki/wiki_root.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxClaims = 10000;

std::unexpected<IngestError> ingest_failure(IngestFailure kind, std::string reason = {}) {
  return std::unexpected(IngestError{kind, std::move(reason), std::nullopt});
}

std::string claim_name(const std::string& stamp, const std::string& name, int attempt) {
  if (attempt == 1) return fmt::format("{}_{}", stamp, name);
  return fmt::format("{}-{}_{}", stamp, attempt, name);
}

// Claims the first free name with `claim(name)`, which answers -1 with errno
// set on failure.
template <class Claim>
std::expected<std::string, int> claim_first_free(const std::string& stamp, const std::string& name,
                                                 Claim&& claim) {
  for (int attempt = 1; attempt <= kMaxClaims; ++attempt) {
    std::string candidate = claim_name(stamp, name, attempt);
    if (claim(candidate) == 0) return candidate;
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

std::expected<fs::path, IngestError> ingest_folder(const fs::path& source, const fs::path& raw,
                                                   int raw_fd, const std::string& stamp,
                                                   const std::string& name) {
  // Checked on the name the copy would take first: any name in raw is inside
  // the source exactly when raw is.
  if (auto outside = check_target_outside(source, raw / claim_name(stamp, name, 1)); !outside) {
    return std::unexpected(IngestError{IngestFailure::CopyFolder, {}, outside.error()});
  }
  auto claimed = claim_first_free(stamp, name, [&](const std::string& candidate) {
    return ::mkdirat(raw_fd, candidate.c_str(), 0700);
  });
  if (!claimed) {
    return std::unexpected(IngestError{
        IngestFailure::CopyFolder,
        {},
        CopyTreeError{CopyTreeError::Step::CreateFolder, claimed.error(), raw / name, {}}});
  }
  const fs::path target = raw / *claimed;
  auto mark = mark_copy_under_way(raw_fd, *claimed);
  if (!mark) {
    return std::unexpected(
        IngestError{IngestFailure::CopyFolder,
                    {},
                    CopyTreeError{CopyTreeError::Step::CreateFolder, mark.error(), target, {}}});
  }
  if (auto copied = copy_tree_for_ingest(source, target); !copied) {
    return std::unexpected(IngestError{IngestFailure::CopyFolder, {}, copied.error()});
  }
  return target;
}

std::expected<fs::path, IngestError> ingest_file(const fs::path& source, const fs::path& raw,
                                                 int raw_fd, const std::string& stamp,
                                                 const std::string& name) {
  // O_NONBLOCK: a FIFO is refused below instead of waited on.
  base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return ingest_failure(IngestFailure::CopyFile, base::os_error_text(errno));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) {
    return ingest_failure(IngestFailure::CopyFile, base::os_error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return ingest_failure(
        IngestFailure::CopyFile,
        read_problem_text(S_ISDIR(info.st_mode) ? ReadProblem{EISDIR} : ReadProblem{0, true}));
  }
  // Copied and synced under a temporary name, then linked in: a copy killed
  // half way never stands under the raw name.
  auto pending = base::PendingFileAt::create(raw_fd, name, 0600, base::TempScope::Folder);
  if (!pending) {
    return ingest_failure(IngestFailure::CopyFile, base::os_error_text(pending.error()));
  }
  if (auto copied = copy_file_contents(in.get(), info, pending->fd()); !copied) {
    return ingest_failure(IngestFailure::CopyFile, base::os_error_text(copied.error()));
  }
  if (auto synced = pending->sync(); !synced) {
    return ingest_failure(IngestFailure::CopyFile, base::os_error_text(synced.error()));
  }
  auto claimed = claim_first_free(stamp, name, [&](const std::string& candidate) {
    auto linked = pending->link_as(candidate);
    if (!linked) errno = linked.error();
    return linked ? 0 : -1;
  });
  if (!claimed)
    return ingest_failure(IngestFailure::CopyFile, base::os_error_text(claimed.error()));
  return raw / *claimed;
}

}  // namespace

bool source_exists(const fs::path& source) {
  struct stat info {};
  return ::stat(source.c_str(), &info) == 0;
}

std::expected<fs::path, IngestError> ingest_into_raw(const fs::path& root_path,
                                                     const fs::path& source) {
  auto root = WikiRoot::open_or_create(root_path);
  if (!root) return ingest_failure(IngestFailure::CreateRaw, base::os_error_text(root.error()));
  auto raw = root->make_folders("raw");
  if (!raw) return ingest_failure(IngestFailure::CreateRaw, base::os_error_text(raw.error()));
  // Before any write clears raw's own temporaries, which the marks of dead copies are.
  clear_dead_copies(raw->get());
  const auto last = last_component(source.native());
  if (!last) return ingest_failure(IngestFailure::InvalidName);
  const std::string name = base::to_valid_utf8(*last);
  const std::string stamp = ingest_stamp(local_now());
  const fs::path raw_path = root->full_path("raw");
  struct stat info {};
  if (::stat(source.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return ingest_folder(source, raw_path, raw->get(), stamp, name);
  }
  return ingest_file(source, raw_path, raw->get(), stamp, name);
}

}  // namespace vorl::core::wiki
