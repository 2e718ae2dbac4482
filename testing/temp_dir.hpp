// Temporary folders for tests, and a fake home folder for code that touches
// ~/.dazeruvuv. Both remove what they made when they go out of scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorl::testing {

// A fresh private folder under the system temporary folder.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes `text` to `relative` (parent folders created) and returns the full path.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Points HOME at a temporary folder for its lifetime, then restores it.
class FakeHome {
 public:
  FakeHome();
  ~FakeHome();
  FakeHome(const FakeHome&) = delete;
  FakeHome& operator=(const FakeHome&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> old_home_;
};

// Writes `text` to `path`, its parent folders created.
void write_file(const std::filesystem::path& path, const std::string& text);

// The whole content of a file, or an empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The permission bits of whatever is at `path` (links followed), 0 when
// nothing can be looked at there.
unsigned file_mode(const std::filesystem::path& path);

}  // namespace vorl::testing
