// The statistics are read afresh on every call; nothing is cached.
#include "core/wiki/stats.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "base/os_error.hpp"
#include "core/wiki/blocks.hpp"
#include "core/wiki/folder_listing.hpp"
#include "core/wiki/page_path.hpp"

namespace vorl::core::wiki {
namespace {

// Entries directly in `folder` that `counts` accepts; a folder that is not
// there counts 0.
template <class Counts>
std::expected<std::uint64_t, StatsError> count_in(const WikiRoot& root, std::string_view folder,
                                                  EntryDetail detail, Counts&& counts) {
  auto entries = list_folder(root, folder, detail);
  if (!entries) {
    if (entries.error().kind == ListFailure::Missing) return 0;
    // The error keeps a view of the folder name, so the name must outlive it; count_wiki passes
    // string literals.
    return std::unexpected(StatsError{folder, entries.error().err});
  }
  std::uint64_t count = 0;
  for (const ListedEntry& entry : *entries) count += counts(entry) ? 1 : 0;
  return count;
}

}  // namespace

std::expected<WikiStats, StatsError> count_wiki(const std::filesystem::path& path) {
  WikiStats stats;
  auto root = WikiRoot::open(path);
  if (!root) return stats;
  // Pairs each folder with the field it fills. The order also decides which folder's failure is
  // reported when several cannot be listed.
  const std::array<std::pair<std::string_view, std::uint64_t*>, 4> page_folders = {{
      {"daily", &stats.daily_notes},
      {"concepts", &stats.concepts},
      {"sources", &stats.sources},
      {"pages", &stats.pages},
  }};
  // Looks at the name alone, so EntryDetail::Names is enough, and a folder called x.md counts as a
  // page.
  const auto is_page = [](const ListedEntry& entry) { return has_md_extension(entry.name); };
  for (const auto& [folder, count] : page_folders) {
    auto counted = count_in(*root, folder, EntryDetail::Names, is_page);
    if (!counted) return std::unexpected(counted.error());
    *count = *counted;
    stats.total_pages += *counted;
  }
  auto raw = count_in(*root, "raw", EntryDetail::Types, is_raw_file);
  if (!raw) return std::unexpected(raw.error());
  stats.raw_files = *raw;
  // The index has one entry per identifier, so a repeated one counts once. It covers the whole
  // wiki, subfolders and raw included, unlike the counts above.
  stats.total_block_ids = build_block_index(path).size();
  // Compares counts only, not which file led to which concept: 3 raw files and 2 concepts give
  // true, 3 and 3 give false.
  stats.needs_compilation = stats.raw_files > 0 && stats.concepts < stats.raw_files;
  return stats;
}

std::expected<WikiStats, std::string> scan_wiki_stats(const std::filesystem::path& root) {
  auto stats = count_wiki(root);
  if (stats) return *stats;
  // Only raw is named in the text; a failure in any of the four page folders reads the same.
  const std::string_view what = stats.error().folder == "raw" ? "raw directory" : "directory";
  return std::unexpected(
      fmt::format("Failed to read {}: {}", what, base::os_error_text(stats.error().err)));
}

}  // namespace vorl::core::wiki
