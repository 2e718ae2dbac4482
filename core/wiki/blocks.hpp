// The page syntax that names and points at lines: block identifiers
// ("{#b-…}" at the end of a line), block references ("((b-…))"), page links
// ("[[…]]") and embeds ("{{embed: ((b-…))}}"), and the indexes built from
// them over a whole folder of pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/regex.hpp"

namespace vorl::core::wiki {

// The four patterns; each is applied to one line at a time and captures the
// identifier (or the page name) in group 1.
struct WikiPatterns {
  base::Regex block_id;
  base::Regex block_ref;
  base::Regex link;
  base::Regex embed;
};

// One match in a page.
struct PageMatch {
  std::string value;    // the captured text
  std::string context;  // the whole line, white space trimmed at both ends
  std::uint64_t line = 0;
  bool operator==(const PageMatch&) const = default;
};

struct ParsedPage {
  std::filesystem::path path;
  std::vector<PageMatch> block_ids;
  std::vector<PageMatch> block_refs;
  std::vector<PageMatch> links;
  std::vector<std::pair<std::string, std::uint64_t>> embeds;  // identifier, line
};

// One entry of the block index. The page paths of both indexes are kept as
// their text (the native form, as std::filesystem::path::native() gives
// it): an index holds one per entry, and a path object's copy costs a
// parse's worth of allocations.
struct BlockInfo {
  std::string id;
  std::string path;  // the page that holds it
  std::uint64_t line = 0;
  std::string content_preview;  // the line without its trailing identifier, trimmed, 100 characters
  bool operator==(const BlockInfo&) const = default;
};

// One reference to a block.
struct Backlink {
  std::string source_path;
  std::uint64_t source_line = 0;
  std::string target_id;
  std::string context;  // the whole referencing line, trimmed
  bool operator==(const Backlink&) const = default;
};

// At most one entry per identifier: the one met last in the walk.
using BlockIndex = std::unordered_map<std::string, BlockInfo>;
// Every referenced identifier with its references in walk, line and match order.
using BacklinkIndex = std::unordered_map<std::string, std::vector<Backlink>>;

// Compiled once; copies share the compiled code.
[[nodiscard]] WikiPatterns wiki_link_patterns();

[[nodiscard]] ParsedPage parse_wiki_page(const WikiPatterns& patterns,
                                         const std::filesystem::path& path, std::string_view text);

// (identifier, line) in order of appearance.
[[nodiscard]] std::vector<std::pair<std::string, std::uint64_t>> list_block_ids(
    std::string_view text);

// `line` without an identifier that ends it and the white space before it.
[[nodiscard]] std::string strip_block_id(std::string_view line);

// Over every page under `folder`; a missing folder gives an empty index.
[[nodiscard]] BlockIndex build_block_index(const std::filesystem::path& folder);
[[nodiscard]] BacklinkIndex find_backlinks(const std::filesystem::path& folder);

}  // namespace vorl::core::wiki
