// Resolving a memory file reference without leaving the identity folder.
#include "app/commands/memory/memory_reference.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "core/config/text_file.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Checks a reference in two stages, first as text and then against the file system. The text is
// split into components and refused before any disk access if it could step out; what remains is
// joined to the identity folder. Folder and joined path are then both made canonical and compared,
// so a link leading elsewhere gives none as well.
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool names_a_drive(std::string_view component) {
  // std::isalpha is undefined for a negative char, which a byte of non-ASCII text can be; hence
  // the cast.
  return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) != 0 &&
         component[1] == ':';
}

// The reference's components, or none when it may not be joined at all.
std::optional<std::vector<std::string_view>> relative_components(std::string_view reference) {
  if (reference.empty() || is_separator(reference.front())) return std::nullopt;
  std::vector<std::string_view> components;
  while (!reference.empty()) {
    const auto end = std::find_if(reference.begin(), reference.end(), is_separator);
    const std::string_view component(reference.begin(), end);
    // The extra 1 drops the separator. The last component has none, so the minimum keeps the
    // removal within the text: "a/b" loses 2 characters, then 1.
    reference.remove_prefix(std::min(component.size() + 1, reference.size()));
    if (component == ".." || names_a_drive(component)) return std::nullopt;
    if (!component.empty() && component != ".") components.push_back(component);
  }
  // References such as "." or "./" leave no component and would name the folder itself.
  if (components.empty()) return std::nullopt;
  return components;
}

// The real path, none when nothing is there.
std::expected<std::optional<fs::path>, base::FileError> real_path(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (!error) return std::optional<fs::path>(std::move(real));
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  return std::unexpected(core::config::fs_failure(error, "resolve", path));
}

// Strictly below `folder`: the folder itself is no file of it.
bool lies_inside(const fs::path& folder, const fs::path& path) {
  // Compares whole components, not characters: "/home/id2/x" is not inside "/home/id", although
  // its text begins the same way.
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

}  // namespace

std::expected<std::optional<fs::path>, base::FileError> resolve_memory_reference(const fs::path& identity_dir,
                                                                                 std::string_view reference) {
  const auto components = relative_components(reference);
  if (!components) return std::nullopt;
  fs::path joined = identity_dir;
  for (std::string_view component : *components) joined /= component;

  auto real_folder = real_path(identity_dir);
  if (!real_folder || !*real_folder) return real_folder;
  auto real_file = real_path(joined);
  if (!real_file || !*real_file) return real_file;
  if (!lies_inside(**real_folder, **real_file)) return std::nullopt;
  return real_file;
}

}  // namespace vorl::app::commands
