// Whole-file UTF-8 reads, as far as the size at the open.
#include "core/config/text_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"

namespace vorl::core::config {

namespace {
// Turns a file's bytes into checked text, and filesystem failures into errors that carry both a
// code and a message. The optional read builds on the plain one and branches on that code, as
// failure_reason does, so changing a code changes behaviour, not just wording.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
}  // namespace

std::expected<std::string, base::FileError> read_text_file(const std::filesystem::path& path,
                                                           std::uint64_t largest) {
  auto content = base::read_file_as_opened(path, largest);
  if (!content) return content;
  if (!base::is_valid_utf8(*content)) {
    return std::unexpected(base::FileError{std::make_error_code(std::errc::illegal_byte_sequence),
                                           fmt::format("Failed to read {}: {}", path.string(), kNotUtf8)});
  }
  return content;
}

std::expected<std::optional<std::string>, base::FileError> read_text_file_if_present(
    const std::filesystem::path& path, std::uint64_t largest) {
  auto content = read_text_file(path, largest);
  if (content) return std::optional<std::string>(std::move(*content));
  if (content.error().code == std::errc::no_such_file_or_directory) return std::nullopt;
  return std::unexpected(std::move(content).error());
}

std::string failure_reason(const base::FileError& error) {
  // Invalid UTF-8 borrows an errno value, so it must be caught before os_error_text would describe
  // it as a system error.
  if (error.code == std::errc::illegal_byte_sequence) return std::string(kNotUtf8);
  if (error.code == base::not_regular_file_error()) return std::string(base::kNotRegularFileText);
  return base::os_error_text(error.code.value());
}

base::FileError fs_failure(std::error_code code, std::string_view what,
                           const std::filesystem::path& path) {
  return base::FileError{code,
                         fmt::format("Failed to {} {}: {}", what, path.string(), code.message())};
}

bool is_missing(const std::filesystem::path& path) {
  struct stat info {};
  // lstat looks at a link itself, so a dangling one is not missing. With a regular file as parent,
  // errno is ENOTDIR and the answer is false.
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload keeps a failed lookup from throwing; the returned status alone
  // decides. Under a regular file this is false too, so it is not the opposite of is_missing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace vorl::core::config
