// A wiki in a fake home folder for the wiki's tests, with an outside folder
// that no wiki path may reach, and a snapshot of a folder tree to show that a
// refused call touched nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/temp_dir.hpp"

namespace vorl::core::wiki::test_support {

namespace fs = std::filesystem;

// Every entry below `folder` with its type and content (links as their target).
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(folder);
    if (it->is_symlink()) {
      out[rel.string()] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel.string()] = "folder";
    } else {
      out[rel.string()] = "file " + vorl::testing::read_file(it->path());
    }
  }
  return out;
}

class WikiTest : public ::testing::Test {
 protected:
  WikiTest() : root_(home_.path() / ".dazeruvuv" / "wiki"), outside_(outside_dir_.path()) {
    for (const char* folder : {"daily", "concepts", "sources", "pages", "raw"}) {
      fs::create_directories(root_ / folder);
    }
    (void)outside_dir_.write("outside.md", "outside secret\n");
    (void)outside_dir_.write("folder/inner.md", "inner secret {#b-out1} ((b-out1))\n");
  }

  // Writes `text` to `rel` under the root, making folders.
  fs::path write(const fs::path& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    FILE* file = std::fopen((root_ / rel).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return root_ / rel;
  }

  [[nodiscard]] std::string read(const fs::path& rel) const {
    return vorl::testing::read_file(root_ / rel);
  }

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  vorl::testing::FakeHome home_;
  vorl::testing::TempDir outside_dir_;
  fs::path root_;
  fs::path outside_;
};

}  // namespace vorl::core::wiki::test_support
