// Creation of the wiki's folders.
#include "core/config/wiki_dirs.hpp"

#include <array>
#include <string_view>

#include "core/config/home.hpp"

namespace vorl::core::config {

// Locates the wiki root and builds the folder tree beneath it. Creation starts from the root and
// stops at the first failure without undoing earlier folders, so a later call can complete the
// set.
std::filesystem::path wiki_root_dir() { return state_root_dir() / "wiki"; }

std::optional<std::filesystem::path> find_wiki_root_dir() {
  const auto home = find_home_dir();
  if (!home) return std::nullopt;
  // Spells out the path wiki_root_dir derives from state_root_dir; the two must stay equal.
  return *home / ".dazeruvuv" / "wiki";
}

std::expected<void, base::FileError> ensure_wiki_dirs() {
  const auto root = wiki_root_dir();
  if (auto made = base::create_private_dirs(root); !made) return made;
  constexpr std::array<std::string_view, 5> kFolders = {"daily", "concepts", "sources", "pages",
                                                        "raw"};
  for (auto folder : kFolders) {
    if (auto made = base::create_private_dirs(root / folder); !made) return made;
  }
  return {};
}

}  // namespace vorl::core::config
