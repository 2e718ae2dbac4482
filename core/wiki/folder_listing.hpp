// One folder of the wiki listed beneath the root, in the order the file
// system gives: the common step of the list actions and commands and of the
// statistics.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/wiki/wiki_root.hpp"

namespace vorl::core::wiki {

struct ListedEntry {
  std::string name;  // as the file system has it, not necessarily UTF-8
  // Of what the entry names, links followed beneath the root (a link that
  // leads out, or dangles, is neither).
  bool is_dir = false;
  bool is_regular = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970; 0 for earlier times
};

enum class ListFailure {
  Missing,     // nothing is there, or the path leads out of the root
  OpenFolder,  // something is there but cannot be listed (a file, no access)
  ReadEntry,   // the listing broke off
};

struct ListError {
  ListFailure kind;
  int err = 0;
};

// "Failed to read directory: {}" or "Failed to read entry: {}" with the
// system's text, or `missing_text` when nothing is there.
[[nodiscard]] std::string list_failure_text(const ListError& error, std::string_view missing_text);

// Whether the entries' types and sizes are wanted, or only their names.
enum class EntryDetail { Names, Types };

// Whether a raw folder entry listed with its types counts as a raw file: a
// regular file, but no write's temporary.
[[nodiscard]] bool is_raw_file(const ListedEntry& entry);

[[nodiscard]] std::expected<std::vector<ListedEntry>, ListError> list_folder(const WikiRoot& root,
                                                                             std::string_view rel,
                                                                             EntryDetail detail);

}  // namespace vorl::core::wiki
