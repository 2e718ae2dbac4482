// Shared file helpers of the read, write and edit tools.
#include "core/tools/file_access.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/files.hpp"

namespace vorl::core::tools {

namespace {
constexpr unsigned kNewFileMode = 0644;  // the agent writes the user's files, not private ones
}

std::expected<void, ToolFailure> check_not_cancelled(const base::CancelToken& token) {
  if (token.is_cancelled()) return std::unexpected(ToolFailure(std::string(kCancelledText)));
  return {};
}

std::optional<EntryInfo> entry_info(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryInfo{.is_directory = S_ISDIR(info.st_mode),
                   .is_regular = S_ISREG(info.st_mode),
                   .size = static_cast<std::uintmax_t>(info.st_size),
                   .mode = static_cast<unsigned>(info.st_mode & 07777)};
}

std::expected<void, ToolFailure> replace_file(const std::filesystem::path& path,
                                              std::string_view content,
                                              const std::optional<EntryInfo>& old) {
  if (old && old->is_directory) {
    return std::unexpected(
        ToolFailure(fmt::format("Failed to write {}: {}", path.string(), std::strerror(EISDIR))));
  }
  const unsigned mode = old && old->is_regular ? old->mode : kNewFileMode;
  if (auto written = base::write_file_atomic(path, content, mode); !written) {
    return std::unexpected(ToolFailure(written.error().message));
  }
  return {};
}

}  // namespace vorl::core::tools
