// Other processes as /proc shows them: a program's running child or
// descendant, and how much it has written so far. Header only; Linux.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vorl::testing {

// One process as its /proc/<pid>/stat line shows it.
struct ProcessStat {
  pid_t pid = -1;
  pid_t parent = -1;
  char state = 0;  // 'Z': a zombie, which has ended
  std::string name;
};

// The text of a /proc file, empty when it cannot be read: the process may
// end while it is read, and a stream read would then throw.
inline std::string proc_file_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Every process /proc lists now; one that ends while being read is left out.
inline std::vector<ProcessStat> process_stats() {
  std::vector<ProcessStat> out;
  std::error_code error;
  for (std::filesystem::directory_iterator entries("/proc", error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string id = entries->path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_file_text(entries->path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessStat process;
    process.pid = static_cast<pid_t>(std::stol(id));
    process.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    rest >> process.state >> process.parent;
    out.push_back(std::move(process));
  }
  return out;
}

// A running child of `parent` whose program is `name` (a zombie has ended),
// or -1.
inline pid_t running_child(pid_t parent, const std::string& name) {
  for (const ProcessStat& process : process_stats()) {
    if (process.parent == parent && process.state != 'Z' && process.name == name) return process.pid;
  }
  return -1;
}

// A running process whose program is `name` among the children of
// `ancestor`, their children and so on, or -1: what a test's own shells
// started, whatever else runs on the machine.
inline pid_t running_descendant(pid_t ancestor, const std::string& name) {
  const std::vector<ProcessStat> processes = process_stats();
  std::map<pid_t, pid_t> parents;
  for (const ProcessStat& process : processes) parents[process.pid] = process.parent;
  auto descends = [&](pid_t pid) {
    for (std::size_t hops = 0; hops < parents.size(); ++hops) {  // bounded: a reused id cannot loop
      const auto parent = parents.find(pid);
      if (parent == parents.end() || parent->second <= 0) return false;
      if (parent->second == ancestor) return true;
      pid = parent->second;
    }
    return false;
  };
  for (const ProcessStat& process : processes) {
    if (process.state != 'Z' && process.name == name && descends(process.pid)) return process.pid;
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
