// Gathering the session files below a folder for the session list.
#pragma once

#include <filesystem>
#include <vector>

namespace vorl::core::session {

// Appends every file below `dir` whose extension is exactly "jsonl" (".jsonl"
// alone has none), depth first in the listing's order, unsorted. Folders that
// cannot be listed and entries that cannot be read are passed over; nothing
// is reported. Links to folders are followed, each folder entered once, so a
// loop of links ends.
void collect_jsonl_files(const std::filesystem::path& dir,
                         std::vector<std::filesystem::path>& files);

}  // namespace vorl::core::session
