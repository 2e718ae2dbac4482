// Splitting a skill file and reading its front matter field by field.
#include "core/skills/frontmatter.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "core/skills/internal/strict_yaml.hpp"

namespace vorl::core::skills {

namespace {

namespace json = base::json;
using internal::is_null;
using internal::read_bool;
using internal::read_string;
using internal::read_string_list;

// Cuts a skill file into front matter and body, then turns the front matter into typed fields.
// parse_skill_frontmatter runs the steps in order: split the text, load the YAML as a single
// document, read the mapping, and join the result with the body; a failure at any step becomes its
// error text. read_frontmatter matches keys to fields and tracks those seen, and read_field
// converts each value. The line views point into the caller's text, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line keeps its "\r" when no "\n" follows it.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in "\n" gets no extra empty line: "a\n" is one line, "a\n\n" is two.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Answers lines.size() when there is none; a `from` at or past the end gives the same.
std::size_t find_delimiter(const std::vector<std::string_view>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (base::trim_space(lines[i]) == "---") return i;
  }
  return lines.size();
}

// The order must match kFieldKeys, since read_frontmatter casts a position in that array to a
// Field.
enum class Field : std::uint8_t {
  Name,
  Description,
  ReadWhen,
  AutoInject,
  DisableModelInvocation,
  License,
  Compatibility,
  Metadata,
  AllowedTools,
};

constexpr std::array<std::string_view, 9> kFieldKeys = {
    "name",    "description",   "read_when", "auto_inject",  "disable-model-invocation",
    "license", "compatibility", "metadata",  "allowed-tools",
};

// A key that is a sequence or mapping counts as unknown, not as an error. Matching is
// case-sensitive, so "Name" is unknown too.
std::optional<std::size_t> field_index(const YAML::Node& key) {
  if (!key.IsScalar()) return std::nullopt;
  for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
    if (key.Scalar() == kFieldKeys[i]) return i;
  }
  return std::nullopt;
}

// Null counts as absent for every optional field but `auto_inject`.
json::Result<void> read_optional_text(const YAML::Node& value, std::optional<std::string>& out) {
  if (!is_null(value)) out = VORL_TRY(read_string(value));
  return {};
}

json::Result<void> read_field(Field field, const YAML::Node& value, SkillFrontmatter& out) {
  switch (field) {
    case Field::Name: out.name = VORL_TRY(read_string(value)); break;
    case Field::Description: out.description = VORL_TRY(read_string(value)); break;
    case Field::ReadWhen:
      if (!is_null(value)) out.read_when = VORL_TRY(read_string_list(value));
      break;
    // There is no null test here, so `auto_inject: ~` is refused as a non-boolean instead of
    // keeping the default.
    case Field::AutoInject: out.auto_inject = VORL_TRY(read_bool(value)); break;
    case Field::DisableModelInvocation:
      if (!is_null(value)) out.disable_model_invocation = VORL_TRY(read_bool(value));
      break;
    case Field::License: return read_optional_text(value, out.license);
    case Field::Compatibility: return read_optional_text(value, out.compatibility);
    case Field::AllowedTools: return read_optional_text(value, out.allowed_tools);
    // Metadata still needs its place among the known keys: that is what makes a second `metadata`
    // a duplicate.
    case Field::Metadata: break;  // any value, not kept
  }
  return {};
}

json::Result<SkillFrontmatter> read_frontmatter(const YAML::Node& root) {
  // A sequence giving the fields by position is refused like any non-mapping.
  if (!root.IsMap())
    return std::unexpected(json::invalid_type(internal::resolve_node(root), "struct SkillFrontmatter"));
  SkillFrontmatter out;
  std::bitset<kFieldKeys.size()> seen;
  for (const auto& member : root) {
    const auto index = field_index(member.first);
    // Skipping before the `seen` test means a repeated unknown key is not refused here.
    if (!index) continue;
    // Tested before the value is read, so a second `name` is reported as a duplicate even if its
    // value has the wrong type.
    if (seen.test(*index)) return std::unexpected(json::duplicate_field(kFieldKeys[*index]));
    seen.set(*index);
    VORL_TRY(read_field(static_cast<Field>(*index), member.second, out));
  }
  // Asks whether the key occurred, not what it held; with both keys absent, `name` is the one
  // reported.
  for (Field required : {Field::Name, Field::Description}) {
    const auto index = static_cast<std::size_t>(required);
    if (!seen.test(index)) return std::unexpected(json::missing_field(kFieldKeys[index]));
  }
  return out;
}

}  // namespace

SkillFileParts split_skill_file(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  SkillFileParts parts;
  const std::size_t open = find_delimiter(lines, 0);
  // Both parts stay empty, which the YAML loader then reports as an early end of input.
  if (open == lines.size()) return parts;
  // With lines "---", "name: a", "---", "x", "y", open is 0 and close is 2, giving front matter
  // "name: a\n" and body "x\ny". With no closing line, close is lines.size(): the first loop takes
  // the rest and the second does not run.
  const std::size_t close = find_delimiter(lines, open + 1);
  for (std::size_t i = open + 1; i < close; ++i) {
    parts.frontmatter.append(lines[i]);
    parts.frontmatter += '\n';
  }
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    if (i > close + 1) parts.body += '\n';
    parts.body.append(lines[i]);
  }
  return parts;
}

std::expected<ParsedSkillFile, std::string> parse_skill_frontmatter(std::string_view text) {
  SkillFileParts parts = split_skill_file(text);
  auto root = internal::load_single_document(parts.frontmatter);
  if (!root) return std::unexpected(std::move(root.error()));
  auto frontmatter = read_frontmatter(*root);
  if (!frontmatter) return std::unexpected(frontmatter.error().to_string());
  return ParsedSkillFile{std::move(*frontmatter), std::move(parts.body)};
}

}  // namespace vorl::core::skills
