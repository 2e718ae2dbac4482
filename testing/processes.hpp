// Other processes as /proc shows them: a program's running child, and how
// much it has written so far. Header only; Linux.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace vorl::testing {

// A running child of `parent` whose program is `name` (a zombie has ended),
// or -1.
inline pid_t running_child(pid_t parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && stat.substr(open + 1, close - open - 1) == name) {
      return static_cast<pid_t>(std::stol(id));
    }
  }
  return -1;
}

// The bytes `pid` has handed to write calls so far; none once it is gone.
inline std::optional<long long> bytes_written(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; in >> key;) {
    long long value = 0;
    if (!(in >> value)) break;
    if (key == "wchar:") return value;
  }
  return std::nullopt;
}

}  // namespace vorl::testing
