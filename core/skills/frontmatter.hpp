// A skill file's text: the YAML front matter between two "---" lines and the
// body after it, read strictly into SkillFrontmatter.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::skills {

struct SkillFrontmatter {
  std::string name;
  std::string description;
  std::vector<std::string> read_when;
  bool auto_inject = false;
  bool disable_model_invocation = false;
  std::optional<std::string> license;
  std::optional<std::string> compatibility;
  std::optional<std::string> allowed_tools;
};

struct SkillFileParts {
  // The lines between the delimiters as they stand, each followed by "\n".
  std::string frontmatter;
  // The lines after the closing delimiter joined with "\n": no line end
  // after the last, nothing trimmed. Empty without a closing delimiter.
  std::string body;
};

// Lines end at "\n" (a "\r" before it goes too); a delimiter is a line that
// is "---" once trimmed of Unicode white space. Lines before the opening one
// are ignored, and without a closing one the front matter runs to the end.
[[nodiscard]] SkillFileParts split_skill_file(std::string_view text);

struct ParsedSkillFile {
  SkillFrontmatter frontmatter;
  std::string content;
};

// The front matter must be one YAML mapping: the known keys exact and each
// at most once, `name` and `description` present, other keys skipped. A
// failure is the reader's message ("missing field `name`").
[[nodiscard]] std::expected<ParsedSkillFile, std::string> parse_skill_frontmatter(
    std::string_view text);

}  // namespace vorl::core::skills
