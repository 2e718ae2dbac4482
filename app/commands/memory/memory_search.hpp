// The memory files as the window's memory dialog lists and searches them:
// MEMORY.md, then the Markdown files of the identity's memory folder. Every
// file is read whole (as far as its size at the open) on each call; nothing
// is cached.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::app::commands {

// A file to search: its reference ("MEMORY.md", "memory/{name}") and text.
struct MemoryText {
  std::string reference;
  std::string text;
};

// One matching line: the line as stored, without its line end.
struct MemorySearchHit {
  std::string path;
  std::string snippet;
  std::uint64_t line = 0;  // from 1; written as both from_line and to_line
  bool operator==(const MemorySearchHit&) const = default;
};

// "memory/{name}" for each entry of the memory folder whose extension is
// exactly "md" (entries are not opened, so a folder so named counts), in
// descending byte order: date-named daily files run from the newest. A name
// that is not UTF-8 stands as "". None when the folder cannot be listed.
[[nodiscard]] std::vector<std::string> list_memory_references();

// The largest memory file a search reads: the texts of all the files are
// held in memory at once, so a larger file is passed over.
inline constexpr std::uint64_t kLargestSearchedFile = std::uint64_t{32} << 20;

// MEMORY.md when it reads as UTF-8 text, then each memory folder file that
// does, in ascending byte order of the names (the folder listing's own order
// changes from run to run), each up to the size it had when it was opened.
// The others (a folder, a FIFO, a device, bytes that are not UTF-8, a file
// above kLargestSearchedFile) are passed over with a warning in the log; so,
// without one, is a link that leads out of the identity folder.
[[nodiscard]] std::vector<MemoryText> gather_memory_texts();

// Lines whose full Unicode lower-casing holds `query` lower-cased (an empty
// query: every line), in file and line order, at most `limit`. Lines end at
// "\n", a "\r" before it dropped; a final "\n" starts no further line.
[[nodiscard]] std::vector<MemorySearchHit> search_memory_texts(std::span<const MemoryText> texts,
                                                               std::string_view query, std::uint64_t limit);

// The hits as the page reads them: [{"path","snippet","score":1.0,"from_line","to_line"}, ...].
[[nodiscard]] std::string memory_hits_json(std::span<const MemorySearchHit> hits);

}  // namespace vorl::app::commands
