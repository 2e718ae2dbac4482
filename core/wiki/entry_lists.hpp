// The folder listings the wiki panel shows: a folder's subfolders and pages
// (folders first, then by lower-cased name), and the regular files in raw
// (newest first).
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/wiki/folder_listing.hpp"
#include "core/wiki/wiki_json.hpp"

namespace vorl::core::wiki {

// The folders and pages directly in `rel` (relative to the root; "" is the
// root), sorted stably. Other files are left out; so is "rel" when it leaves
// the wiki (it counts as missing).
[[nodiscard]] std::expected<std::vector<WikiEntry>, ListError> list_wiki_entries(
    const std::filesystem::path& root, std::string_view rel);

// The regular files directly in raw (links followed beneath the root),
// newest first, writes' temporaries left out; none when raw is not there.
[[nodiscard]] std::expected<std::vector<RawFileInfo>, ListError> list_raw_files(
    const std::filesystem::path& root);

}  // namespace vorl::core::wiki
