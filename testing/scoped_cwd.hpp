// A test that runs in another working folder for a scope. Header only.
#pragma once

#include <filesystem>

namespace vorl::testing {

// Not for tests that run threads of their own meanwhile: the working folder
// belongs to the whole process.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(saved_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace vorl::testing
