// Full-text search of the wiki: every page line that contains the query,
// both lower-cased the full Unicode way (the final sigma included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::wiki {

// One page that matched.
struct WikiSearchHit {
  std::filesystem::path path;                 // the walked folder joined with the page's path
  std::vector<std::uint64_t> matching_lines;  // 1-based, ascending, never empty
  std::string preview;  // the first 100 characters of the first non-empty matching line
  bool operator==(const WikiSearchHit&) const = default;
};

inline constexpr std::size_t kPreviewChars = 100;

// The pages under `root` (walk order) with their matching lines. An empty
// query matches every line; a missing root gives no hits. Never fails.
[[nodiscard]] std::vector<WikiSearchHit> search_wiki(const std::filesystem::path& root,
                                                     std::string_view query);

}  // namespace vorl::core::wiki
