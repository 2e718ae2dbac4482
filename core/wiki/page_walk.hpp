// The page walk: every Markdown page under a wiki folder, read whole, in the
// order the file system lists the entries (a folder before its contents,
// depth first). Links to folders are not followed; a link to a file is read
// only when it resolves beneath the folder. Entries and pages that cannot be
// read, FIFOs and devices, and pages that are not valid UTF-8 are skipped
// without a word.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorl::core::wiki {

// One page as the walk hands it over. Its texts live until the visitor returns.
struct WalkedPage {
  const std::filesystem::path& folder;  // the walked folder joined with the page's folders
  std::string_view name;                // the file name
  std::string_view text;                // the whole content, valid UTF-8

  // The full path: the walked folder joined with the relative path.
  [[nodiscard]] std::filesystem::path path() const { return folder / name; }
  // The same as its native text, without a path object's parse of it.
  [[nodiscard]] std::string native_path() const {
    std::string out = folder.native();
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
  }
};

using PageVisitor = std::function<void(const WalkedPage&)>;

// Walks `folder`; when it cannot be opened there are no pages.
void walk_wiki_pages(const std::filesystem::path& folder, const PageVisitor& visit);

}  // namespace vorl::core::wiki
