// Sorting of the panel's listings.
#include "core/wiki/entry_lists.hpp"

#include <algorithm>
#include <cerrno>

#include "base/unicode_text.hpp"
#include "core/wiki/page_path.hpp"

namespace vorl::core::wiki {

namespace fs = std::filesystem;

// Turns folder listings into the sorted records the panel shows. Both functions open the root,
// have list_folder read one folder with its entries' types, filter the result and pair each name
// with its full path. Folders and pages are then ordered by kind and lower-cased name, raw files
// by modification time.
std::expected<std::vector<WikiEntry>, ListError> list_wiki_entries(const fs::path& root_path,
                                                                   std::string_view rel) {
  if (leaves_wiki(rel)) return std::unexpected(ListError{ListFailure::Missing, EXDEV});
  auto root = WikiRoot::open(root_path);
  if (!root) return std::unexpected(ListError{ListFailure::Missing, root.error()});
  auto listed = list_folder(*root, rel, EntryDetail::Types);
  if (!listed) return std::unexpected(listed.error());
  struct Sorted {
    WikiEntry entry;
    std::string key;
  };
  std::vector<Sorted> sorted;
  const fs::path folder = root->full_path(rel);
  for (ListedEntry& listed_entry : *listed) {
    if (!listed_entry.is_dir && !has_md_extension(listed_entry.name)) continue;
    // A page Notes.md is shown as Notes and sorted as notes, while its path keeps the extension; a
    // folder v1.md keeps its whole name.
    std::string name =
        listed_entry.is_dir ? listed_entry.name : std::string(file_stem(listed_entry.name));
    // Taken before the next statement moves name away.
    std::string key = base::lower_case(name);
    sorted.push_back({WikiEntry{std::move(name), folder / listed_entry.name, listed_entry.is_dir},
                      std::move(key)});
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;
  });
  std::vector<WikiEntry> entries;
  entries.reserve(sorted.size());
  for (Sorted& item : sorted) entries.push_back(std::move(item.entry));
  return entries;
}

std::expected<std::vector<RawFileInfo>, ListError> list_raw_files(const fs::path& root_path) {
  auto root = WikiRoot::open(root_path);
  if (!root) return std::vector<RawFileInfo>{};
  auto listed = list_folder(*root, "raw", EntryDetail::Types);
  if (!listed) {
    // A raw that is there but cannot be listed, such as a plain file, stays an error.
    if (listed.error().kind == ListFailure::Missing) return std::vector<RawFileInfo>{};
    return std::unexpected(listed.error());
  }
  std::vector<RawFileInfo> files;
  const fs::path raw = root->full_path("raw");
  for (ListedEntry& entry : *listed) {
    if (!is_raw_file(entry)) continue;
    fs::path path = raw / entry.name;
    files.push_back({std::move(entry.name), std::move(path), entry.size, entry.modified});
  }
  // Times are whole seconds, so files of the same second compare equal and keep the listing's
  // order.
  std::stable_sort(files.begin(), files.end(), [](const RawFileInfo& a, const RawFileInfo& b) {
    return a.modified > b.modified;
  });
  return files;
}

}  // namespace vorl::core::wiki
