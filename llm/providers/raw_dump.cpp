// Private raw dump files in the temporary folder.
#include "llm/providers/raw_dump.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace vorl::llm::providers {
namespace {

// The folder must be a real folder of ours that nobody else can enter, so no
// other user can read a dump or plant a file under its name.
bool ensure_private_folder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), base::kPrivateDirMode) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path RawDump::folder() {
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("vorl-sse-{}", ::getuid());
}

std::optional<RawDump> RawDump::write(std::string_view stream_id,
                                      std::span<const std::string> pieces) {
  std::filesystem::path dir = folder();
  if (!ensure_private_folder(dir)) return std::nullopt;
  std::filesystem::path path = dir / fmt::format("vorl_sse_{}.txt", stream_id);
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           base::kPrivateFileMode));
  if (!fd.valid()) return std::nullopt;
  RawDump dump(std::move(path));
  for (const std::string& piece : pieces) {
    if (!write_all(fd.get(), piece)) return std::nullopt;  // the destructor removes it
  }
  return dump;
}

RawDump& RawDump::operator=(RawDump&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

std::expected<std::string, base::FileError> RawDump::read() const { return base::read_file(path_); }

bool RawDump::remove() noexcept {
  if (path_.empty()) return false;
  ::unlink(path_.c_str());
  path_.clear();
  return true;
}

}  // namespace vorl::llm::providers
