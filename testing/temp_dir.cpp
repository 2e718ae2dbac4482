// Temporary folders and the fake home folder for tests.
#include "testing/temp_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vorl::testing {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and path_ is taken
  // from it only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "vorl-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative,
                                     const std::string& text) const {
  // `relative` must not be absolute, since operator/ would then drop path_.
  std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << text;
  return full;
}

FakeHome::FakeHome() {
  // Copied, because setenv may invalidate getenv's pointer. An unset HOME stays nullopt, which the
  // destructor tells apart from an empty one.
  if (const char* home = std::getenv("HOME")) old_home_ = home;
  setenv("HOME", dir_.path().c_str(), 1);
}

// This body runs before dir_ is destroyed, so HOME is restored before the folder goes.
FakeHome::~FakeHome() {
  if (old_home_) {
    setenv("HOME", old_home_->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat info {};
  // The mask drops the file type but keeps setuid, setgid and sticky beside the rwx bits.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace vorl::testing
