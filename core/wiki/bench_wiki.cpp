// The wiki's whole-folder passes on a generated wiki of 10,000 pages (about
// 40 MB) beside grep -r over the same folder, which is what a user would
// compare a search with: one thread walking the same files. Search is timed
// against `grep -rniF`, and the backlink and block indexes against
// `grep -rnoE` of their patterns; the search's hit count is checked against
// `grep -rliF`.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/wiki/blocks.hpp"
#include "core/wiki/search.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace wiki = vorl::core::wiki;

constexpr int kPages = 10'000;
constexpr std::size_t kPageBytes = 4'000;
constexpr const char* kQuery = "lorem ipsum";

const std::vector<std::string> kWords = {
    "agent",  "model", "tool",  "session", "search", "wiki",   "page",      "block",    "note",
    "link",   "graph", "index", "query",   "shell",  "editor", "memory",    "skill",    "task",
    "folder", "file",  "知识",  "代理",    "模型",   "工具",   "搜索",      "页面",     "笔记",
    "链接",   "记忆",  "任务",  "λόγος",   "γνώση",  "σελίδα", "ΑΝΑΖΗΤΗΣΗ", "σημείωση", "ΕΡΓΑΛΕΙΟ",
    "μνήμη",  "ΟΔΟΣ",  "lorem", "ipsum",   "Lorem",  "IPSUM"};

std::string block_id(std::mt19937_64& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "b-";
  for (int i = 0; i < 7; ++i) id += kChars[random() % (sizeof kChars - 1)];
  return id;
}

// About a tenth of the lines carry an identifier, a reference or a link.
std::string page_text(std::mt19937_64& random, std::vector<std::string>& ids) {
  std::string text;
  while (text.size() < kPageBytes) {
    std::string line;
    const int words = 6 + static_cast<int>(random() % 10);
    for (int w = 0; w < words; ++w) {
      if (w > 0) line += ' ';
      line += kWords[random() % kWords.size()];
    }
    if (random() % 40 == 0) line += " Lorem Ipsum dolor";
    switch (random() % 30) {
      case 0: {
        ids.push_back(block_id(random));
        line += " {#" + ids.back() + "}";
        break;
      }
      case 1:
        if (!ids.empty()) line += " see ((" + ids[random() % ids.size()] + "))";
        break;
      case 2:
        line += " [[Page " + std::to_string(random() % 500) + "]]";
        break;
      default:
        break;
    }
    text += line;
    text += random() % 8 == 0 ? "\r\n" : "\n";
  }
  return text;
}

std::uint64_t generate(const fs::path& root) {
  std::mt19937_64 random(20250307);
  std::vector<std::string> ids;
  std::uint64_t bytes = 0;
  const char* tops[] = {"daily", "concepts", "sources", "pages", "raw"};
  for (int page = 0; page < kPages; ++page) {
    const fs::path folder = root / tops[page % 5] / fmt::format("group{:02}", page % 37) /
                            fmt::format("part{}", page % 3);
    fs::create_directories(folder);
    const std::string text = page_text(random, ids);
    std::ofstream(folder / fmt::format("page{:05}.md", page), std::ios::binary) << text;
    bytes += text.size();
  }
  return bytes;
}

using vorl::testing::best_in_turns;
using Pair = vorl::testing::BenchPair;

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

}  // namespace

int main() {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  vorl::testing::TempDir dir;
  const fs::path root = dir.path() / "wiki";
  const std::uint64_t bytes = generate(root);
  fmt::print("wiki_pages: {} pages\nwiki_bytes: {:.1f} MB\n", kPages, bytes / 1e6);

  const std::string quoted = "'" + root.string() + "'";
  const std::string grep_search =
      fmt::format("grep -rniF --include='*.md' '{}' {} >/dev/null", kQuery, quoted);
  const std::string grep_refs =
      fmt::format("grep -rnoE --include='*.md' '\\(\\(b-[a-zA-Z0-9]+\\)\\)' {} >/dev/null", quoted);
  const std::string grep_ids =
      fmt::format("grep -rnoE --include='*.md' '\\{{#b-[a-zA-Z0-9]+\\}}' {} >/dev/null", quoted);

  // Warm-up: every file in the page cache, and ICU and the patterns loaded.
  run_shell(grep_search);
  (void)wiki::search_wiki(root, kQuery);
  (void)wiki::find_backlinks(root);

  std::size_t hits = 0, backlinks = 0, blocks = 0;
  const Pair search = best_in_turns([&] { hits = wiki::search_wiki(root, kQuery).size(); },
                                    [&] { run_shell(grep_search); });
  const Pair refs = best_in_turns([&] { backlinks = wiki::find_backlinks(root).size(); },
                                  [&] { run_shell(grep_refs); });
  const Pair ids = best_in_turns([&] { blocks = wiki::build_block_index(root).size(); },
                                 [&] { run_shell(grep_ids); });

  const std::uint64_t grep_files =
      shell_count(fmt::format("grep -rliF --include='*.md' '{}' {} | wc -l", kQuery, quoted));
  fmt::print("wiki_search_hits: {} pages (grep -rliF: {})\n", hits, grep_files);
  fmt::print("wiki_backlink_ids: {} ids\nwiki_block_ids: {} ids\n", backlinks, blocks);
  fmt::print("wiki_search: {:.3f} s\ngrep_rniF: {:.3f} s\n", search.ours, search.reference);
  fmt::print("wiki_backlinks: {:.3f} s\ngrep_rnoE_refs: {:.3f} s\n", refs.ours, refs.reference);
  fmt::print("wiki_block_index: {:.3f} s\ngrep_rnoE_ids: {:.3f} s\n", ids.ours, ids.reference);
  fmt::print("ratio wiki_search: {:.2f}\n", search.ours / search.reference);
  fmt::print("ratio wiki_backlinks: {:.2f}\n", refs.ours / refs.reference);
  fmt::print("ratio wiki_block_index: {:.2f}\n", ids.ours / ids.reference);
  if (hits != grep_files) {
    std::fprintf(stderr, "search found %zu pages, grep -rliF %llu\n", hits,
                 static_cast<unsigned long long>(grep_files));
    return 1;
  }
  return 0;
}
