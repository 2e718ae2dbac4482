// The wiki's whole-folder passes beside grep -r over the same folder, which
// is what a user would compare a search with: one thread walking the same
// files. Two wikis (core/wiki/bench_wiki_pages.hpp): 10,000 pages of
// generated words (about 40 MB), and 40,000 pages of real text cut from the
// installed documentation (about 170 MB). Search is timed against
// `grep -rniF`, and the backlink and block indexes against `grep -rnoE` of
// their patterns; the search's hit count is checked against `grep -rliF`.
// The indexes' goals: at most 2 times grep on the generated wiki, 1.5 on
// the real text. `bench_wiki words` or `bench_wiki text` runs one of them.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/wiki/bench_wiki_pages.hpp"
#include "core/wiki/blocks.hpp"
#include "core/wiki/search.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace wiki = vorl::core::wiki;

using vorl::testing::best_in_turns;
using Pair = vorl::testing::BenchPair;

struct WikiCase {
  const char* kind;  // as the argument names it
  const char* name;  // the prefix of the figures
  int pages;
  std::uint64_t (*generate)(const fs::path& root, int pages);
  const char* query;
  double goal;  // of the two indexes, against grep
};

constexpr WikiCase kCases[] = {
    {"words", "wiki", 10'000, &wiki::bench::generate_word_wiki, "lorem ipsum", 2.0},
    {"text", "wiki_text", 40'000, &wiki::bench::generate_doc_wiki, "license", 1.5},
};

void run_shell(const std::string& command) {
  if (std::system(command.c_str()) == -1)
    std::fprintf(stderr, "could not run %s\n", command.c_str());
}

std::uint64_t shell_count(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  unsigned long long count = 0;
  if (std::fscanf(pipe, "%llu", &count) != 1) count = 0;
  ::pclose(pipe);
  return count;
}

// Prints the goal's line; whether it is met.
bool goal(const std::string& name, double ratio, double most) {
  const bool met = ratio <= most;
  fmt::print("goal {}: {:.2f}, at most {:.2f}: {}\n", name, ratio, most, met ? "met" : "not met");
  return met;
}

// Times the three passes over the wiki at `root`; false when a goal is not
// met or the search's hits differ from grep's.
bool measure(const WikiCase& wiki_case, const fs::path& root) {
  const std::string name = wiki_case.name;
  const std::string quoted = "'" + root.string() + "'";
  const std::string grep_search =
      fmt::format("grep -rniF --include='*.md' '{}' {} >/dev/null", wiki_case.query, quoted);
  const std::string grep_refs =
      fmt::format("grep -rnoE --include='*.md' '\\(\\(b-[a-zA-Z0-9]+\\)\\)' {} >/dev/null", quoted);
  const std::string grep_ids =
      fmt::format("grep -rnoE --include='*.md' '\\{{#b-[a-zA-Z0-9]+\\}}' {} >/dev/null", quoted);

  // Warm-up: every file in the page cache, and ICU and the patterns loaded.
  run_shell(grep_search);
  (void)wiki::search_wiki(root, wiki_case.query);
  (void)wiki::find_backlinks(root);

  std::size_t hits = 0, backlinks = 0, blocks = 0;
  const Pair search = best_in_turns([&] { hits = wiki::search_wiki(root, wiki_case.query).size(); },
                                    [&] { run_shell(grep_search); });
  const Pair refs = best_in_turns([&] { backlinks = wiki::find_backlinks(root).size(); },
                                  [&] { run_shell(grep_refs); });
  const Pair ids = best_in_turns([&] { blocks = wiki::build_block_index(root).size(); },
                                 [&] { run_shell(grep_ids); });

  const std::uint64_t grep_files = shell_count(
      fmt::format("grep -rliF --include='*.md' '{}' {} | wc -l", wiki_case.query, quoted));
  fmt::print("{}_search_hits: {} pages (grep -rliF: {})\n", name, hits, grep_files);
  fmt::print("{}_backlink_ids: {} ids\n{}_block_ids: {} ids\n", name, backlinks, name, blocks);
  fmt::print("{}_search: {:.3f} s\ngrep_rniF: {:.3f} s\n", name, search.ours, search.reference);
  fmt::print("{}_backlinks: {:.3f} s\ngrep_rnoE_refs: {:.3f} s\n", name, refs.ours, refs.reference);
  fmt::print("{}_block_index: {:.3f} s\ngrep_rnoE_ids: {:.3f} s\n", name, ids.ours, ids.reference);
  fmt::print("ratio {}_search: {:.2f}\n", name, search.ours / search.reference);
  bool ok = goal(name + "_backlinks", refs.ours / refs.reference, wiki_case.goal);
  ok = goal(name + "_block_index", ids.ours / ids.reference, wiki_case.goal) && ok;
  if (hits != grep_files) {
    std::fprintf(stderr, "%s: search found %zu pages, grep -rliF %llu\n", wiki_case.name, hits,
                 static_cast<unsigned long long>(grep_files));
    return false;
  }
  return ok;
}

bool run_case(const WikiCase& wiki_case) {
  vorl::testing::TempDir dir;
  const fs::path root = dir.path() / "wiki";
  const std::uint64_t bytes = wiki_case.generate(root, wiki_case.pages);
  if (bytes == 0) {
    std::fprintf(stderr, "%s: no text to make its pages of\n", wiki_case.name);
    return false;
  }
  fmt::print("{}_pages: {} pages\n{}_bytes: {:.1f} MB\n", wiki_case.name, wiki_case.pages,
             wiki_case.name, bytes / 1e6);
  return measure(wiki_case, root);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  const std::string_view only = argc > 1 ? argv[1] : "";
  bool ok = true;
  for (const WikiCase& wiki_case : kCases) {
    if (!only.empty() && only != wiki_case.kind) continue;
    ok = run_case(wiki_case) && ok;
  }
  return ok ? 0 : 1;
}
