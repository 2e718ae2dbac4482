// Where the running program lives, so default files are taken from beside it
// and never from the current folder (which may be an untrusted checkout).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vorl::core::config {

// The program file from /proc/self/exe, or the path a ScopedProgramFile put in
// its place; none when it cannot be determined.
[[nodiscard]] std::optional<std::filesystem::path> program_file();

// The folders that may hold the `defaults` folder, first match wins: the
// program's folder, its parent, its grandparent, then its `resources` folder.
// Empty when the program file is unknown or has no parent folder.
[[nodiscard]] std::vector<std::filesystem::path> defaults_candidates(
    const std::optional<std::filesystem::path>& program);

// Test seam: while alive, program_file() answers `fake` (or none). Not
// thread-safe against concurrent program_file() calls; meant for tests only.
class ScopedProgramFile {
 public:
  explicit ScopedProgramFile(std::optional<std::filesystem::path> fake);
  ~ScopedProgramFile();
  ScopedProgramFile(const ScopedProgramFile&) = delete;
  ScopedProgramFile& operator=(const ScopedProgramFile&) = delete;

 private:
  std::optional<std::optional<std::filesystem::path>> previous_;
};

}  // namespace vorl::core::config
