// Throughput of the code analyzer (walk + per-file analysis) on large real
// source trees, side by side with `ctags -R` on the same trees; the same on
// a generated C tree of thousands of files; both timed in turns with ctags; and
// two checks that the time grows linearly: with the number of files (every
// fourth, every second and every walked file) and with the size of one file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/code_analyzer/analyze_files.hpp"
#include "core/code_analyzer/project_walk.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace ca = vorl::core::code_analyzer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User plus system time of this process (`who` RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The shorter of two runs of `work`: the first may also pay for memory the
// process touches for the first time, or share the machine with a burst of
// other work.
template <typename Work>
double best_of_two(Work&& work) {
  double best = 0;
  for (int run = 0; run < 2; ++run) {
    const auto start = Clock::now();
    work();
    const double took = seconds_since(start);
    if (run == 0 || took < best) best = took;
  }
  return best;
}

struct Totals {
  std::uint64_t files = 0, bytes = 0, functions = 0;
};

// Walks and analyses every root; nothing on a failed walk.
std::optional<Totals> analyze_roots(const std::vector<fs::path>& roots,
                                    std::vector<ca::SourceFile>& walked_files) {
  Totals totals;
  for (const auto& root : roots) {
    auto walked = ca::walk_project(root, {}, vorl::base::CancelToken());
    if (!walked) {
      std::fprintf(stderr, "walk failed: %s\n", walked.error().message.c_str());
      return std::nullopt;
    }
    auto map = ca::analyze_files(*walked, vorl::base::CancelToken());
    totals.files += walked->size();
    for (const auto& f : *walked) totals.bytes += f.size;
    for (const auto& [name, analysis] : *map) totals.functions += analysis.functions.size();
    walked_files.insert(walked_files.end(), walked->begin(), walked->end());
  }
  return totals;
}

// Seconds per MB of analysing every `step`-th walked file: the same mix of
// files at a quarter, half and all of the count.
void report_file_count_scaling(const std::vector<ca::SourceFile>& all) {
  double full_rate = 0;
  for (const std::size_t step : {1, 2, 4}) {
    std::vector<ca::SourceFile> subset;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < all.size(); i += step) {
      subset.push_back(all[i]);
      bytes += all[i].size;
    }
    const double rate = best_of_two([&] {
                          (void)ca::analyze_files(subset, vorl::base::CancelToken());
                        }) /
                        (static_cast<double>(bytes) / 1e6);
    if (step == 1) full_rate = rate;
    fmt::print("scaling, 1/{} of the files ({} files): {:.4f} s/MB, {:.2f} of the full set's\n",
               step, subset.size(), rate, rate / full_rate);
  }
}

// Seconds per function of one JavaScript file of n functions, each calling
// its predecessor, so that the call search and its deduplication grow too.
void report_file_size_scaling() {
  double first_rate = 0;
  for (const int n : {2000, 8000, 32000, 128000}) {
    std::string source;
    for (int i = 0; i < n; ++i) {
      source += fmt::format("function f{}(a, b) {{\n  if (a) {{ return f{}(b, a); }}\n}}\n", i,
                            i == 0 ? 0 : i - 1);
    }
    std::size_t calls = 0;
    const double rate = best_of_two([&] {
                          const auto analysis = ca::analyze_text("javascript", source, "big.js");
                          calls = analysis ? analysis->calls.size() : 0;
                        }) /
                        n;
    if (first_rate == 0) first_rate = rate;
    fmt::print("scaling, one file of {} functions ({} calls): {:.2f} us per function, {:.2f} of "
               "the smallest's\n",
               n, calls, rate * 1e6, rate / first_rate);
  }
}

constexpr int kGeneratedFolders = 40;
constexpr int kGeneratedFilesPerFolder = 100;
constexpr int kGeneratedFunctionsPerFile = 24;

// One C file as real ones go: includes, a struct, a macro, comments and
// functions that call each other and the library.
std::string generated_c_file(int folder, int file) {
  std::string text = fmt::format(
      "/* Part {0}.{1} of the generated tree. */\n#include <stdio.h>\n#include <string.h>\n"
      "#include \"part{0}.h\"\n\n#define LIMIT_{1} ({1} * 4)\n\n"
      "struct record_{1} {{\n  int id;\n  char name[32];\n  struct record_{1} *next;\n}};\n\n",
      folder, file);
  for (int f = 0; f < kGeneratedFunctionsPerFile; ++f) {
    text += fmt::format(
        "/* Walks the list and counts what matches. */\n"
        "static int count_{0}_{1}(struct record_{0} *head, const char *name, int depth) {{\n"
        "  int found = 0;\n  for (struct record_{0} *r = head; r != NULL; r = r->next) {{\n"
        "    if (strcmp(r->name, name) == 0 && r->id < LIMIT_{0}) {{\n      found++;\n"
        "    }} else if (depth > 0) {{\n      found += count_{0}_{2}(r->next, name, depth - 1);\n"
        "    }}\n  }}\n  printf(\"%d\\n\", found);\n  return found;\n}}\n\n",
        file, f, f == 0 ? 0 : f - 1);
  }
  return text;
}

void make_generated_tree(const fs::path& root) {
  for (int folder = 0; folder < kGeneratedFolders; ++folder) {
    for (int file = 0; file < kGeneratedFilesPerFolder; ++file) {
      const fs::path path =
          root / fmt::format("part{:02}", folder) / fmt::format("unit{:03}.c", file);
      vorl::testing::write_file(path, generated_c_file(folder, file));
    }
  }
}

// The fastest of three turns of each side over the same roots, the wall
// time with the processor time of that run: beside the wall time, it shows
// how much of the machine the threads had. Each side reads the files the
// other has just read, so both run warm; ctags writes its tags to `tags`.
struct Comparison {
  Totals totals;
  std::vector<ca::SourceFile> walked;
  double ours = 0, ours_cpu = 0, ctags = 0, ctags_cpu = 0;
};

std::optional<Comparison> compare_with_ctags(const std::vector<fs::path>& roots,
                                             const fs::path& tags) {
  std::string command = "ctags -R -f '" + tags.string() + "'";
  for (const auto& root : roots) command += " '" + root.string() + "'";
  command += " 2>/dev/null";
  Comparison c;
  std::optional<Totals> totals;
  int status = 0;
  const auto timed = [](double& fastest, double& cpu, int who, const auto& work) {
    const double cpu_start = cpu_seconds(who);
    const auto start = Clock::now();
    work();
    const double took = seconds_since(start);
    if (fastest == 0 || took < fastest) {
      fastest = took;
      cpu = cpu_seconds(who) - cpu_start;
    }
  };
  (void)vorl::testing::best_in_turns(
      [&] {
        timed(c.ours, c.ours_cpu, RUSAGE_SELF, [&] {
          c.walked.clear();
          totals = analyze_roots(roots, c.walked);
        });
      },
      [&] {
        timed(c.ctags, c.ctags_cpu, RUSAGE_CHILDREN,
              [&] { status = std::system(command.c_str()); });
      },
      &vorl::testing::nothing_to_prepare, 3);
  std::error_code ec;
  fs::remove(tags, ec);
  if (!totals || status != 0) {
    std::fprintf(stderr, "the analysis or ctags failed (%d)\n", status);
    return std::nullopt;
  }
  c.totals = *totals;
  return c;
}

// The generated tree: the analyzer's wall time against ctags', in turns.
bool report_generated_tree() {
  vorl::testing::TempDir dir;
  const fs::path root = dir.path() / "tree";
  make_generated_tree(root);
  const auto c = compare_with_ctags({root}, dir.path() / "tags");
  if (!c) return false;
  fmt::print("generated tree: {} files, {:.1f} MB, {} functions found\n", c->totals.files,
             static_cast<double>(c->totals.bytes) / 1e6, c->totals.functions);
  fmt::print("generated tree, code_analyzer ({} threads): {:.3f} s (cpu {:.3f} s)\n",
             ca::analysis_threads(), c->ours, c->ours_cpu);
  fmt::print("generated tree, ctags: {:.3f} s (cpu {:.3f} s)\n", c->ctags, c->ctags_cpu);
  fmt::print("generated tree, cpu of code_analyzer vs ctags: {:.2f}\n", c->ours_cpu / c->ctags_cpu);
  fmt::print("ratio code_analyzer generated tree vs ctags: {:.2f}\n", c->ours / c->ctags);
  return true;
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
    roots.push_back(VORL_BENCH_TREE);
    roots.push_back("/usr/include/linux");
  }
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::exists(root, ec)) {
      std::fprintf(stderr, "%s is missing: run scripts/setup.sh\n", root.c_str());
      return 1;
    }
  }

  const auto c = compare_with_ctags(roots, fs::temp_directory_path() / "bench_code_analyzer.tags");
  if (!c) return 1;
  const double mb = static_cast<double>(c->totals.bytes) / 1e6;
  const auto files = static_cast<double>(c->totals.files);
  fmt::print("files: {} files\n", c->totals.files);
  fmt::print("source size: {:.1f} MB\n", mb);
  fmt::print("functions found: {} functions\n", c->totals.functions);
  fmt::print("code_analyzer time: {:.3f} s (cpu {:.3f} s)\n", c->ours, c->ours_cpu);
  fmt::print("code_analyzer files per second: {:.0f} files/s\n", files / c->ours);
  fmt::print("code_analyzer throughput: {:.2f} MB/s\n", mb / c->ours);
  fmt::print("ctags time: {:.3f} s (cpu {:.3f} s)\n", c->ctags, c->ctags_cpu);
  fmt::print("ctags files per second: {:.0f} files/s\n", files / c->ctags);
  fmt::print("ctags throughput: {:.2f} MB/s\n", mb / c->ctags);
  fmt::print("cpu of code_analyzer vs ctags: {:.2f}\n", c->ours_cpu / c->ctags_cpu);
  fmt::print("ratio code_analyzer time vs ctags: {:.2f}\n", c->ours / c->ctags);
  if (!report_generated_tree()) return 1;
  report_file_count_scaling(c->walked);
  report_file_size_scaling();
  return 0;
}
