// The wikis bench_wiki times its passes on: one of generated words (10,000
// pages), and one of real text (40,000 pages) cut from the documentation and
// licence texts installed on this machine, decompressed where they are
// gzipped. Both carry block identifiers, references and page links on about
// a tenth of their lines, as notes taken in a wiki do. Header only, for the
// bench.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace vorl::core::wiki::bench {

namespace fs = std::filesystem;

inline std::string block_id(std::mt19937_64& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "b-";
  for (int i = 0; i < 7; ++i) id += kChars[random() % (sizeof kChars - 1)];
  return id;
}

// Ends `line` with an identifier, a reference to one met before or a page
// link, each on one line in thirty.
inline void mark_line(std::mt19937_64& random, std::vector<std::string>& ids, std::string& line) {
  switch (random() % 30) {
    case 0:
      ids.push_back(block_id(random));
      line += " {#" + ids.back() + "}";
      break;
    case 1:
      if (!ids.empty()) line += " see ((" + ids[random() % ids.size()] + "))";
      break;
    case 2:
      line += " [[Page " + std::to_string(random() % 500) + "]]";
      break;
    default:
      break;
  }
}

// The page's folder: a few tops, each with groups and parts, as a wiki's
// daily notes, concepts and sources are kept.
inline fs::path page_folder(const fs::path& root, int page) {
  static const char* const kTops[] = {"daily", "concepts", "sources", "pages", "raw"};
  return root / kTops[page % 5] / fmt::format("group{:02}", page % 37) /
         fmt::format("part{}", page % 3);
}

inline std::uint64_t write_page(const fs::path& root, int page, const std::string& text) {
  const fs::path folder = page_folder(root, page);
  fs::create_directories(folder);
  std::ofstream(folder / fmt::format("page{:05}.md", page), std::ios::binary) << text;
  return text.size();
}

inline const std::vector<std::string>& bench_words() {
  static const std::vector<std::string> kWords = {
      "agent",  "model", "tool",  "session", "search", "wiki",   "page",      "block",    "note",
      "link",   "graph", "index", "query",   "shell",  "editor", "memory",    "skill",    "task",
      "folder", "file",  "知识",  "代理",    "模型",   "工具",   "搜索",      "页面",     "笔记",
      "链接",   "记忆",  "任务",  "λόγος",   "γνώση",  "σελίδα", "ΑΝΑΖΗΤΗΣΗ", "σημείωση", "ΕΡΓΑΛΕΙΟ",
      "μνήμη",  "ΟΔΟΣ",  "lorem", "ipsum",   "Lorem",  "IPSUM"};
  return kWords;
}

// A page of about 4 kB of lines of 6 to 15 words, some of them "Lorem Ipsum".
inline std::string word_page(std::mt19937_64& random, std::vector<std::string>& ids) {
  const std::vector<std::string>& words = bench_words();
  std::string text;
  while (text.size() < 4'000) {
    std::string line;
    const int count = 6 + static_cast<int>(random() % 10);
    for (int w = 0; w < count; ++w) {
      if (w > 0) line += ' ';
      line += words[random() % words.size()];
    }
    if (random() % 40 == 0) line += " Lorem Ipsum dolor";
    mark_line(random, ids, line);
    text += line;
    text += random() % 8 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// `pages` pages of generated words.
inline std::uint64_t generate_word_wiki(const fs::path& root, int pages) {
  std::mt19937_64 random(20250307);
  std::vector<std::string> ids;
  std::uint64_t bytes = 0;
  for (int page = 0; page < pages; ++page) bytes += write_page(root, page, word_page(random, ids));
  return bytes;
}

// The lines of the installed documentation and licence texts, valid UTF-8
// and free of NUL bytes, in path order: `zcat -f` reads the gzipped and the
// plain ones alike.
class DocLines {
 public:
  DocLines() { open(); }
  ~DocLines() {
    close();
    std::free(data_);
  }
  DocLines(const DocLines&) = delete;
  DocLines& operator=(const DocLines&) = delete;

  // The next line without its line feed, from the start again after the
  // last; false only when the texts hold no line at all.
  bool next(std::string& line) {
    for (bool again = false;;) {
      if (read(line)) return true;
      if (again || !given_) return false;
      close();
      open();
      again = true;
      given_ = false;
    }
  }

 private:
  void open() {
    const std::string command =
        "find /usr/share/doc /usr/share/common-licenses -type f \\( -name '*.gz' -o -name "
        "'*.txt' -o -name 'copyright' -o -name '*.md' -o -name 'README*' -o -name 'NEWS*' -o "
        "-name 'changelog*' -o -name '*.rst' \\) -print0 2>/dev/null | sort -z | "
        "xargs -0 zcat -f 2>/dev/null";
    pipe_ = ::popen(command.c_str(), "r");
  }
  void close() {
    if (pipe_ != nullptr) ::pclose(pipe_);
    pipe_ = nullptr;
  }

  bool read(std::string& line) {
    while (pipe_ != nullptr) {
      const ssize_t got = ::getline(&data_, &capacity_, pipe_);
      if (got < 0) return false;
      line.assign(data_, static_cast<std::size_t>(got));
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.find('\0') == std::string::npos && base::is_valid_utf8(line)) {
        given_ = true;
        return true;
      }
    }
    return false;
  }

  FILE* pipe_ = nullptr;
  char* data_ = nullptr;  // getline's buffer, kept for every line
  std::size_t capacity_ = 0;
  bool given_ = false;
};

// `pages` pages of 500 bytes to 8 kB of consecutive lines of the installed
// texts; a stretch of the texts is passed over between pages, so the pages
// come from all over them (and from the start again when they run out).
// Fails (0) when the machine has no such text.
inline std::uint64_t generate_doc_wiki(const fs::path& root, int pages) {
  std::mt19937_64 random(20260101);
  std::vector<std::string> ids;
  DocLines lines;
  std::string line;
  std::uint64_t bytes = 0;
  for (int page = 0; page < pages; ++page) {
    const std::size_t size = 500 + random() % 7'500;
    std::string text;
    while (text.size() < size) {
      if (!lines.next(line)) return 0;
      mark_line(random, ids, line);
      text += line;
      text += '\n';
    }
    bytes += write_page(root, page, text);
    for (std::size_t skipped = 0, skip = random() % 4'000; skipped < skip;) {
      if (!lines.next(line)) return 0;
      skipped += line.size() + 1;
    }
  }
  return bytes;
}

}  // namespace vorl::core::wiki::bench
