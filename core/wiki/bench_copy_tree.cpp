// The ingest's folder copy on a generated tree of 5,000 files (200 MB in 50
// folders) beside `cp -r` of the same tree followed by `sync -f` of its
// target: the ingest makes every file durable before it stands under its
// name, so the honest reference is a copy that is on the disk when it ends.
// Each run copies into a fresh target.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/wiki/copy_tree.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileBytes = 40'000;

std::uint64_t make_tree(const fs::path& root) {
  std::mt19937 random(7);
  std::string bytes(kFileBytes, '\0');
  std::uint64_t total = 0;
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = root / fmt::format("part{:02}", folder % 10) / fmt::format("f{:02}", folder);
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      std::ofstream(dir / fmt::format("file{:03}.txt", file), std::ios::binary) << bytes;
      total += bytes.size();
    }
  }
  return total;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

int main() {
  vorl::testing::TempDir dir;
  const fs::path source = dir.path() / "source";
  const std::uint64_t bytes = make_tree(source);
  fmt::print("copy_tree_files: {} files\ncopy_tree_bytes: {:.1f} MB\n", kFolders * kFilesPerFolder,
             bytes / 1e6);
  const fs::path ours_target = dir.path() / "ours";
  const fs::path cp_target = dir.path() / "cp";
  const auto copy_ours = [&] {
    if (auto copied = vorl::core::wiki::copy_tree_for_ingest(source, ours_target); !copied) {
      std::fprintf(stderr, "copy failed: %s\n", vorl::core::wiki::copy_tree_reason(copied.error()).c_str());
      std::exit(1);
    }
  };
  const std::string cp_command =
      "cp -r " + quoted(source) + " " + quoted(cp_target) + " && sync -f " + quoted(cp_target);
  const auto copy_cp = [&] {
    if (std::system(cp_command.c_str()) != 0) {
      std::fprintf(stderr, "could not run %s\n", cp_command.c_str());
      std::exit(1);
    }
  };
  // Each run copies into a new folder; the old one goes outside the timing,
  // and so does writing out what is dirty (the generated tree, the removal),
  // so that neither side's sync pays for it.
  const std::string settle = "sync -f " + quoted(dir.path());
  const auto best = vorl::testing::best_in_turns(copy_ours, copy_cp, [&] {
    fs::remove_all(ours_target);
    fs::remove_all(cp_target);
    if (std::system(settle.c_str()) != 0) std::fprintf(stderr, "could not run %s\n", settle.c_str());
  });
  if (std::system(("diff -r " + quoted(source) + " " + quoted(ours_target) + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "the copy differs from its source\n");
    return 1;
  }
  fmt::print("copy_tree: {:.3f} s\ncp_r_sync: {:.3f} s\n", best.ours, best.reference);
  // The goal: at most half again the reference's time.
  constexpr double kGoal = 1.5;
  const double ratio = best.ours / best.reference;
  fmt::print("goal copy_tree: {:.2f}, at most {:.2f}: {}\n", ratio, kGoal,
             ratio <= kGoal ? "met" : "not met");
  return ratio <= kGoal ? 0 : 1;
}
