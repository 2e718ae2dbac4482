// The skills block: its exact text, escaping, and which skills it names; and
// the panel's records of the same skills.
#include "core/skills/skills_prompt.hpp"

#include <gtest/gtest.h>

#include "core/skills/skill_info.hpp"

namespace vorl::core::skills {
namespace {

// Builds skills in memory and checks three results made from them: the chosen pointers, the prompt
// block and the JSON records. The tests start from a skill with fixed text and change only the
// fields that matter to the case. The function leaves `source` unset, and the records test relies
// on that default being written as "user". The lists hold pointers to local skills, so those
// skills must stay alive while a list is in use.
Skill make_skill(std::string name, bool auto_inject = true, bool disabled = false) {
  return Skill{.name = std::move(name),
               .description = "Does things",
               .file_path = "/home/u/.dazeruvuv/agent/skills/x/SKILL.md",
               .skill_dir = "/home/u/.dazeruvuv/agent/skills/x",
               .read_when = {},
               .content = "Steps",
               .disable_model_invocation = disabled,
               .auto_inject = auto_inject};
}

// Reduces the pointers to names, so that a comparison covers both the choice and its order.
std::vector<std::string> names_of(const std::vector<const Skill*>& skills) {
  std::vector<std::string> names;
  for (const Skill* skill : skills) names.push_back(skill->name);
  return names;
}

TEST(SkillsPrompt, GoldenBlock) {
  Skill plain = make_skill("plain");
  plain.file_path = "/p/plain/SKILL.md";
  Skill scenarios = make_skill("review");
  scenarios.description = "Reviews code";
  scenarios.read_when = {"reviewing a change", "before merging"};
  scenarios.file_path = "/p/review.md";
  const std::vector<const Skill*> skills = {&plain, &scenarios};
  // Listed in the opposite order to `skills`; the expected block has "plain" first, which shows
  // that the order of `enabled` has no effect.
  const std::vector<std::string> enabled = {"review", "plain"};

  // The whole text is compared, so a change to the wording, indentation or line breaks of the
  // block has to be made here as well. The first skill covers the form without scenarios, the
  // second the form with them.
  EXPECT_EQ(build_skills_prompt(skills, enabled),
            "\n"
            "The following skills provide specialized instructions for specific tasks.\n"
            "Use the read tool to load a skill's file when the task matches its description.\n"
            "When a skill file references a relative path, resolve it against the skill "
            "directory.\n"
            "\n"
            "<skills>\n"
            "  <skill name=\"plain\">\n"
            "    <description>Does things</description>\n"
            "    <file_path>/p/plain/SKILL.md</file_path>\n"
            "  </skill>\n"
            "  <skill name=\"review\">\n"
            "    <description>Reviews code</description>\n"
            "    <read_when>\n"
            "      <scenario>reviewing a change</scenario>\n"
            "      <scenario>before merging</scenario>\n"
            "    </read_when>\n"
            "    <file_path>/p/review.md</file_path>\n"
            "  </skill>\n"
            "</skills>\n");
}

TEST(SkillsPrompt, ValuesAreEscaped) {
  // The input already holds an entity. Its ampersand is escaped like any other, so a reader that
  // undoes the escaping gets back the original text and not a bare "<".
  EXPECT_EQ(escape_xml("a &lt; b & <c> \"d\" 'e'"),
            "a &amp;lt; b &amp; &lt;c&gt; &quot;d&quot; &apos;e&apos;");

  Skill odd = make_skill("&lt;x>");
  odd.description = "say \"hi\" 'there'";
  odd.read_when = {"a<b"};
  // The byte 0xFF cannot occur in UTF-8; the block is expected to hold U+FFFD, the bytes EF BF BD,
  // in its place.
  odd.file_path = "/p/it's/\xff.md";
  const std::vector<const Skill*> skills = {&odd};
  // The raw name, because selection compares names before any escaping.
  const std::vector<std::string> enabled = {"&lt;x>"};
  const std::string block = build_skills_prompt(skills, enabled);
  EXPECT_NE(block.find("  <skill name=\"&amp;lt;x&gt;\">\n"), std::string::npos) << block;
  EXPECT_NE(block.find("<description>say &quot;hi&quot; &apos;there&apos;</description>"),
            std::string::npos);
  EXPECT_NE(block.find("<scenario>a&lt;b</scenario>"), std::string::npos);
  EXPECT_NE(block.find("<file_path>/p/it&apos;s/\xEF\xBF\xBD.md</file_path>"), std::string::npos);
}

TEST(SkillsPrompt, Selection) {
  const Skill review = make_skill("Review");
  const Skill lower = make_skill("review");
  // `disabled` and `manual` each fail on one flag alone, so each condition of the selection is
  // tested separately.
  const Skill disabled = make_skill("Disabled", true, true);
  const Skill manual = make_skill("Manual", false);
  const std::vector<const Skill*> skills = {&review, &lower, &disabled, &manual};

  struct Case {
    std::vector<std::string> enabled;
    std::vector<std::string> chosen;
  };
  // In turn: matching by exact case; a repeated name in another order, which still gives each
  // skill once in the order of `skills`; names that match nothing or belong to skills ruled out by
  // a flag; and no names at all.
  const Case cases[] = {
      {{"Review"}, {"Review"}},
      {{"review", "Review", "review"}, {"Review", "review"}},
      {{"REVIEW", "Disabled", "Manual", "Unknown"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(collect_skill_items(skills, c.enabled)), c.chosen);
    // The block must be empty exactly when no skill is chosen.
    EXPECT_EQ(build_skills_prompt(skills, c.enabled).empty(), c.chosen.empty());
  }
}

TEST(SkillInfo, RecordsKeepTheOrderAndAllEightKeys) {
  // These two skills would both be left out of the prompt, one by `auto_inject` and the other by
  // `disable_model_invocation`, yet the records are expected to list both.
  Skill user = make_skill("u\"1", false);
  user.file_path = "/a/\xff/SKILL.md";
  Skill project = make_skill("p", true, true);
  project.source = SkillSource::Project;
  project.read_when = {"w"};
  const std::vector<const Skill*> skills = {&user, &project};

  // The replacement character sits in an ordinary literal between the raw ones, since a raw
  // literal would keep its backslashes as text.
  EXPECT_EQ(write_skill_infos(collect_skill_infos(skills)),
            R"([{"name":"u\"1","description":"Does things","filePath":"/a/)"
            "\xEF\xBF\xBD"
            R"(/SKILL.md","source":"user","content":"Steps","autoInject":false,"readWhen":[],)"
            R"("disableModelInvocation":false},)"
            R"({"name":"p","description":"Does things",)"
            R"("filePath":"/home/u/.dazeruvuv/agent/skills/x/SKILL.md","source":"project",)"
            R"("content":"Steps","autoInject":true,"readWhen":["w"],"disableModelInvocation":true}])");
  EXPECT_EQ(write_skill_infos({}), "[]");
}

}  // namespace
}  // namespace vorl::core::skills
