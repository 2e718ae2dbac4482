// The wiki's statistics: pages directly in each of the four page folders,
// regular files directly in raw (writes' temporaries left out), and the
// distinct block identifiers of the whole wiki.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/session/records/reply_records.hpp"

namespace vorl::core::wiki {

using session::WikiStats;

// A folder that exists but cannot be listed.
struct StatsError {
  std::string_view folder;  // "daily", "concepts", "sources", "pages" or "raw"
  int err = 0;
};

// The counts of `root`; a missing root or folder counts 0.
[[nodiscard]] std::expected<WikiStats, StatsError> count_wiki(const std::filesystem::path& root);

// count_wiki with the error as the text the commands answer:
// "Failed to read directory: {}" or, for raw, "Failed to read raw directory: {}".
[[nodiscard]] std::expected<WikiStats, std::string> scan_wiki_stats(
    const std::filesystem::path& root);

}  // namespace vorl::core::wiki
