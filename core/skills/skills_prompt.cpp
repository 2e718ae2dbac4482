// Choosing the skills for the prompt and writing their block.
#include "core/skills/skills_prompt.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace vorl::core::skills {

namespace {

// Picks the skills the model may be told about and renders them as a tagged list between a fixed
// opening and closing text. Selection comes first, and when it leaves nothing the result is an
// empty string, so the introduction never stands over an empty list. The helpers append to one
// shared string, and each value taken from a skill is escaped on its way in.
constexpr std::string_view kBlockOpening =
    "\n"
    "The following skills provide specialized instructions for specific tasks.\n"
    "Use the read tool to load a skill's file when the task matches its description.\n"
    "When a skill file references a relative path, resolve it against the skill directory.\n"
    "\n"
    "<skills>\n";

constexpr std::string_view kBlockClosing = "</skills>\n";

// `value` must arrive unescaped, since it is escaped here; `indent` and `tag` are written as they
// are.
void append_element(std::string& out, std::string_view indent, std::string_view tag,
                    std::string_view value) {
  out.append(indent).append("<").append(tag).append(">");
  out.append(escape_xml(value));
  out.append("</").append(tag).append(">\n");
}

void append_skill(std::string& out, const Skill& skill) {
  out.append("  <skill name=\"").append(escape_xml(skill.name)).append("\">\n");
  append_element(out, "    ", "description", skill.description);
  // A skill without scenarios gets no read_when element at all, rather than an empty one.
  if (!skill.read_when.empty()) {
    out.append("    <read_when>\n");
    for (const std::string& scenario : skill.read_when) append_element(out, "      ", "scenario", scenario);
    out.append("    </read_when>\n");
  }
  // A path need not be valid UTF-8, so it is repaired before it is escaped.
  append_element(out, "    ", "file_path", base::to_valid_utf8(skill.file_path.native()));
  out.append("  </skill>\n");
}

}  // namespace

std::vector<const Skill*> collect_skill_items(std::span<const Skill* const> skills,
                                              std::span<const std::string> enabled) {
  std::vector<const Skill*> chosen;
  // Looping over `skills` and only searching `enabled` keeps a name repeated in `enabled` from
  // adding its skill twice. The pointers are borrowed from the caller.
  for (const Skill* skill : skills) {
    if (skill->auto_inject && !skill->disable_model_invocation &&
        std::ranges::find(enabled, skill->name) != enabled.end()) {
      chosen.push_back(skill);
    }
  }
  return chosen;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string build_skills_prompt(std::span<const Skill* const> skills,
                                std::span<const std::string> enabled) {
  const std::vector<const Skill*> chosen = collect_skill_items(skills, enabled);
  if (chosen.empty()) return {};
  std::string block(kBlockOpening);
  for (const Skill* skill : chosen) append_skill(block, *skill);
  block.append(kBlockClosing);
  return block;
}

}  // namespace vorl::core::skills
