// The compact JSON of the wiki commands' result records: keys in declared
// order, every path written as text with invalid sequences as U+FFFD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/wiki/blocks.hpp"
#include "core/wiki/search.hpp"

namespace vorl::core::wiki {

// One entry of a folder listing: a folder, or a page named without ".md".
struct WikiEntry {
  std::string name;
  std::filesystem::path path;
  bool is_dir = false;
};

// One regular file directly in raw.
struct RawFileInfo {
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970, 0 for earlier times
};

[[nodiscard]] std::string wiki_entries_to_json(const std::vector<WikiEntry>& entries);
[[nodiscard]] std::string raw_files_to_json(const std::vector<RawFileInfo>& files);
[[nodiscard]] std::string search_hits_to_json(const std::vector<WikiSearchHit>& hits);
[[nodiscard]] std::string backlinks_to_json(const std::vector<Backlink>& backlinks);
// "null" without a block.
[[nodiscard]] std::string block_info_to_json(const BlockInfo* block);

}  // namespace vorl::core::wiki
