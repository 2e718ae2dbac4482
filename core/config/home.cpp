// Finding the home folder from the environment or the password database.
#include "core/config/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vorl::core::config {

namespace {

// Finds the home folder from HOME, then from the user's password entry, and ends the process in
// home_dir when neither gives one.
std::optional<std::filesystem::path> home_from_passwd() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* result = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    // A buffer that starts at 1024 doubles ten times to 1048576; if that is still too small, the
    // lookup gives up with none.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == EINTR) continue;
    if (rc != 0 || result == nullptr || entry.pw_dir == nullptr || *entry.pw_dir == '\0') {
      return std::nullopt;
    }
    // pw_dir points into buffer, so the path must copy it before returning.
    return std::filesystem::path(entry.pw_dir);
  }
}

}  // namespace

std::optional<std::filesystem::path> find_home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  return home_from_passwd();
}

std::filesystem::path home_dir() {
  if (auto home = find_home_dir()) return *home;
  std::fputs(kNoHomeMessage, stderr);
  std::fputc('\n', stderr);
  // _Exit runs no destructors or atexit handlers.
  std::_Exit(101);
}

std::filesystem::path state_root_dir() { return home_dir() / ".dazeruvuv"; }

}  // namespace vorl::core::config
