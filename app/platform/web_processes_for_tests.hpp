// Test support: the engine's web processes this test process started, as
// /proc shows them, so that a test can kill the one of a view it made (the
// set before the view, then the one more after it). Header only; Linux.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace vorl::testing {

// The running children of this process that are web processes (the kernel
// keeps 15 characters of a program's name).
inline std::set<pid_t> web_processes() {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(stat.substr(close + 1)) >> state >> parent;
    if (parent == ::getpid() && state != 'Z') found.insert(static_cast<pid_t>(std::stol(id)));
  }
  return found;
}

// Those of `now` that `before` lacks.
inline std::set<pid_t> started_since(const std::set<pid_t>& before, const std::set<pid_t>& now) {
  std::set<pid_t> added;
  for (pid_t pid : now) {
    if (!before.contains(pid)) added.insert(pid);
  }
  return added;
}

}  // namespace vorl::testing
