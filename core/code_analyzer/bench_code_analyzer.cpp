// Throughput of the code analyzer (walk + per-file analysis) on large real
// source trees, side by side with `ctags -R` on the same trees.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/code_analyzer/analyze_files.hpp"
#include "core/code_analyzer/project_walk.hpp"

namespace {

namespace ca = vorl::core::code_analyzer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) roots.emplace_back(argv[i]);
  if (roots.empty()) {
    // The package tree that scripts/setup.sh installs for this benchmark, a
    // few thousand JavaScript and TypeScript files, and the kernel's C
    // headers. The C++ headers elsewhere under /usr/include are left out:
    // the C grammar reads them too, where error recovery dominates the time.
    const fs::path here = fs::path(__FILE__).parent_path();
    roots.push_back(here / "bench_tree" / "node_modules");
    roots.push_back("/usr/include/linux");
  }
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      std::fprintf(stderr, "%s is missing: run scripts/setup.sh\n", root.c_str());
      return 1;
    }
  }

  std::uint64_t files = 0, bytes = 0, functions = 0;
  const auto start = Clock::now();
  for (const auto& root : roots) {
    auto walked = ca::walk_project(root, {}, vorl::base::CancelToken());
    if (!walked) {
      std::fprintf(stderr, "walk failed: %s\n", walked.error().message.c_str());
      return 1;
    }
    auto map = ca::analyze_files(*walked, vorl::base::CancelToken());
    files += walked->size();
    for (const auto& f : *walked) bytes += f.size;
    for (const auto& [name, analysis] : *map) functions += analysis.functions.size();
  }
  const double ours = seconds_since(start);

  const fs::path tags = fs::temp_directory_path() / "bench_code_analyzer.tags";
  std::string command = "ctags -R -f '" + tags.string() + "'";
  for (const auto& root : roots) command += " '" + root.string() + "'";
  command += " 2>/dev/null";
  const auto ctags_start = Clock::now();
  const int status = std::system(command.c_str());
  const double ctags = seconds_since(ctags_start);
  if (status != 0) std::fprintf(stderr, "ctags exited with %d\n", status);
  std::error_code ec;
  fs::remove(tags, ec);

  const double mb = static_cast<double>(bytes) / 1e6;
  fmt::print("files: {} files\n", files);
  fmt::print("source size: {:.1f} MB\n", mb);
  fmt::print("functions found: {} functions\n", functions);
  fmt::print("code_analyzer time: {:.3f} s\n", ours);
  fmt::print("code_analyzer files per second: {:.0f} files/s\n", files / ours);
  fmt::print("code_analyzer throughput: {:.2f} MB/s\n", mb / ours);
  fmt::print("ctags time: {:.3f} s\n", ctags);
  fmt::print("ctags files per second: {:.0f} files/s\n", files / ctags);
  fmt::print("ctags throughput: {:.2f} MB/s\n", mb / ctags);
  fmt::print("ratio code_analyzer time vs ctags: {:.2f}\n", ours / ctags);
  return 0;
}
