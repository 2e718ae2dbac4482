// Ignore files in gitignore format: parsing and matching one file's patterns
// (negation, anchoring, "**", folder-only patterns; last match wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::code_analyzer {

enum class IgnoreMatch { None, Ignore, Whitelist };

// Shell glob with path semantics: "*", "?" and classes never match "/";
// "**" between slashes (or at either end) matches any number of folders.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

class IgnoreFile {
 public:
  // Patterns whose paths are relative to `root` (the folder of the file).
  IgnoreFile(std::string_view text, std::filesystem::path root);
  // Nothing when the file is missing or cannot be read.
  [[nodiscard]] static std::optional<IgnoreFile> load(const std::filesystem::path& file,
                                                      std::filesystem::path root);

  // The verdict of the last pattern that matches `path` (absolute, or under
  // the root), or None.
  [[nodiscard]] IgnoreMatch match(const std::filesystem::path& path, bool is_dir) const;
  [[nodiscard]] bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // holds a slash: matched against the whole relative path
  };
  static std::optional<Pattern> parse_line(std::string_view line);

  std::filesystem::path root_;
  std::vector<Pattern> patterns_;
};

}  // namespace vorl::core::code_analyzer
