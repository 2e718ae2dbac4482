// flock locks belong to the open file, so a clean-up's own open of a
// temporary conflicts with its writer's lock even within one process, and the
// lock goes when the writer's process dies.
#include "base/writer_temps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/internal/posix_io.hpp"
#include "base/unique_dir.hpp"
#include "base/utf8.hpp"

namespace vorl::base {
namespace {

using internal::retry_eintr;

constexpr std::size_t kTempNameStem = 200;  // keeps the temporary name under NAME_MAX
constexpr int kTempAttempts = 16;
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kHexDigits = 12;
// Earlier forms, made without a lock: ".<name>.tmp-" and ".<name>.new-" with
// six letters or digits.
constexpr std::string_view kOldNewInfix = ".new-";
constexpr std::size_t kOldRandomChars = 6;

std::string random_hex() {
  static std::atomic<std::uint64_t> fallback{0};
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = (static_cast<std::uint64_t>(::getpid()) << 32) + fallback++;  // O_EXCL still guards
  }
  return fmt::format("{:012x}", value & 0xFFFF'FFFF'FFFFu);
}

bool all_random_chars(std::string_view text, bool (*accepts)(char)) {
  return std::all_of(text.begin(), text.end(), accepts);
}
bool is_random_hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_old_random_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `entry` ends in `infix` and then `size` characters `accepts` takes.
bool ends_in_random_part(std::string_view entry, std::string_view infix, std::size_t size,
                         bool (*accepts)(char)) {
  if (entry.size() < infix.size() + size) return false;
  const std::string_view tail = entry.substr(entry.size() - size);
  return entry.substr(entry.size() - size - infix.size(), infix.size()) == infix &&
         all_random_chars(tail, accepts);
}

// The name as it stands in its temporaries: ".<stem>" before the infix.
std::string temp_stem(std::string_view target) {
  return fmt::format(".{}", truncate_utf8(target, kTempNameStem));
}

bool is_current_form(std::string_view entry) {
  return entry.size() > 1 + kTempInfix.size() + kHexDigits && entry.front() == '.' &&
         ends_in_random_part(entry, kTempInfix, kHexDigits, is_random_hex_char);
}

bool is_old_form(std::string_view entry) {
  return entry.size() > 1 + kTempInfix.size() + kOldRandomChars && entry.front() == '.' &&
         (ends_in_random_part(entry, kTempInfix, kOldRandomChars, is_old_random_char) ||
          ends_in_random_part(entry, kOldNewInfix, kOldRandomChars, is_old_random_char));
}

// The part of a current-form `entry` before its infix and random part.
std::string_view temp_stem_of(std::string_view entry) {
  return entry.substr(0, entry.size() - kTempInfix.size() - kHexDigits);
}

// Only the form this program writes today: the earlier forms are also the
// names a user gives a hidden copy (".notes.md.tmp-backup"), so a file of
// theirs is never taken for a leftover.
bool temp_in_scope(std::string_view entry, std::string_view own_stem, TempScope scope) {
  if (!is_current_form(entry)) return false;
  return scope == TempScope::Folder || temp_stem_of(entry) == own_stem;
}

// Locks a new temporary. A clean-up that came between the create and the
// lock has removed it (no links left); then the caller takes another name.
bool hold_new_temp(int fd) {
  // Without locks on this file system no clean-up can take it either.
  if (retry_eintr([&] { return ::flock(fd, LOCK_EX); }) != 0) return true;
  struct stat info {};
  return ::fstat(fd, &info) != 0 || info.st_nlink > 0;
}

}  // namespace

bool is_writer_temp_name(std::string_view entry) {
  return is_current_form(entry) || is_old_form(entry);
}

bool is_writer_temp_of(std::string_view entry, std::string_view target) {
  return temp_in_scope(entry, temp_stem(target), TempScope::Target);
}

UniqueFd hold_dead_writer_temp(int dir_fd, const char* entry) {
  if (!is_current_form(entry)) return {};
  UniqueFd fd(::openat(dir_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};  // its writer is at work
  return fd;
}

void remove_held_writer_temp(int dir_fd, const char* entry, const UniqueFd& held) {
  // Still the file under that name (not renamed away and replaced meanwhile).
  struct stat held_info {};
  struct stat named {};
  if (::fstat(held.get(), &held_info) != 0 ||
      ::fstatat(dir_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (named.st_ino != held_info.st_ino || named.st_dev != held_info.st_dev) return;
  ::unlinkat(dir_fd, entry, 0);
}

std::expected<WriterTemp, int> create_writer_temp(int dir_fd, std::string_view target,
                                                  unsigned mode) {
  const std::string stem = temp_stem(target);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string name = fmt::format("{}{}{}", stem, kTempInfix, random_hex());
    UniqueFd fd(retry_eintr([&] {
      return ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
    }));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    if (hold_new_temp(fd.get())) return WriterTemp{std::move(name), std::move(fd)};
  }
  return std::unexpected(EEXIST);
}

void remove_dead_writer_temps(int dir_fd, std::string_view target, TempScope scope) {
  if (scope == TempScope::None) return;
  const UniqueDir dir(UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir.valid()) return;
  const std::string own_stem = temp_stem(target);
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!temp_in_scope(entry->d_name, own_stem, scope)) continue;
    if (const UniqueFd held = hold_dead_writer_temp(dir.fd(), entry->d_name); held.valid()) {
      remove_held_writer_temp(dir.fd(), entry->d_name, held);
    }
  }
}

}  // namespace vorl::base
