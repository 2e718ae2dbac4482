// The texts the wiki tool shows for search hits and backlinks, one per
// record, in the records' order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/wiki/blocks.hpp"
#include "core/wiki/search.hpp"

namespace vorl::core::wiki {

// The path as text, every sequence that is not valid UTF-8 made U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "📄 {} (lines: [3, 17])\n   {}": the page relative to `root` when it lies
// under it, else its file name; then the lines and the preview.
[[nodiscard]] std::vector<std::string> format_search_hit_lines(
    const std::vector<WikiSearchHit>& hits, const std::filesystem::path& root);

// "📄 {} (line {}): {}": the referencing page's file name, line and context.
[[nodiscard]] std::vector<std::string> format_backlink_lines(
    const std::vector<Backlink>& backlinks);

}  // namespace vorl::core::wiki
