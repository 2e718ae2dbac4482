// Skill file texts: where the front matter lies, and what the strict reading
// accepts and refuses, with the exact messages.
#include "core/skills/frontmatter.hpp"

#include <gtest/gtest.h>

#include "core/skills/internal/strict_yaml.hpp"

namespace vorl::core::skills {
namespace {

// Feeds whole skill files through parse_skill_frontmatter and plain scalars through the resolver
// below it. Accepted files are compared field by field with an Expected whose defaults describe
// the smallest valid file, name "a" and description "d", so a case states just what differs.
// Refused files and scalars are compared by exact message text, so a change of wording in the
// reader shows up here.
struct Expected {
  std::string name = "a";
  std::string description = "d";
  std::vector<std::string> read_when{};
  bool auto_inject = false;
  bool disable_model_invocation = false;
  std::optional<std::string> license{};
  std::optional<std::string> compatibility{};
  std::optional<std::string> allowed_tools{};
  std::string content{};
};

// The label goes into the failure trace, as the file texts are hard to tell apart.
struct AcceptedCase {
  const char* label;
  std::string text;
  Expected expected;
};

TEST(SkillFrontmatter, AcceptedFiles) {
  // The byte-order mark is not white space, so that first line is no delimiter. The next "---"
  // opens the front matter instead, and "name: ignored" falls before it. In the case without a
  // closing delimiter, "# Title" becomes part of the front matter, where YAML takes it as a
  // comment, so the file still parses and its content is empty.
  const AcceptedCase cases[] = {
      {"text before the opening line is ignored",
       "intro\n---\nname: a\ndescription: d\n---\nBody", {.content = "Body"}},
      {"a byte-order mark keeps the first line from opening",
       "\xEF\xBB\xBF---\nname: ignored\n---\nname: a\ndescription: d\n---\nBody",
       {.content = "Body"}},
      {"delimiters are trimmed of white space", "  ---\t\nname: a\ndescription: d\n --- \nBody",
       {.content = "Body"}},
      {"no closing delimiter leaves the content empty", "---\nname: a\ndescription: d\n# Title\n",
       {}},
      {"CRLF reads as LF", "---\r\nname: a\r\ndescription: d\r\n---\r\n# T\r\n\r\nline\r\n",
       {.content = "# T\n\nline"}},
      {"a blank line after the delimiter opens the content",
       "---\nname: a\ndescription: d\n---\n\n# Title\ntext\n", {.content = "\n# Title\ntext"}},
      {"every field",
       "---\nname: Review\ndescription: Checks code\nread_when:\n  - reviewing\n  - 'merging'\n"
       "auto_inject: true\ndisable-model-invocation: True\nlicense: MIT\ncompatibility: any\n"
       "metadata: {a: [1, 2]}\nallowed-tools: Read\n---\nx",
       {.name = "Review",
        .description = "Checks code",
        .read_when = {"reviewing", "merging"},
        .auto_inject = true,
        .disable_model_invocation = true,
        .license = "MIT",
        .compatibility = "any",
        .allowed_tools = "Read",
        .content = "x"}},
      {"null makes the optional fields absent",
       "---\nname: a\ndescription: d\nread_when:\ndisable-model-invocation: null\nlicense: ~\n"
       "compatibility: NULL\nallowed-tools:\n---\n",
       {}},
      {"unknown keys are skipped whatever their value",
       "---\nother:\n  deep: [1, {x: yes}]\nName: 5\nname: a\ndescription: d\nauto_inject: false\n---\n",
       {}},
      {"quoted scalars are texts", "---\nname: '123'\ndescription: \"true\"\n---\n",
       {.name = "123", .description = "true"}},
      {"a description of one space", "---\nname: a\ndescription: ' '\n---\n",
       {.description = " "}},
      {"an empty description is read (the manager refuses it)",
       "---\nname: a\ndescription: \"\"\n---\n", {.description = ""}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse_skill_frontmatter(c.text);
    // The parsed value is read below, so a refusal has to stop the test here; the cases after it
    // do not run then.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const SkillFrontmatter& front = parsed->frontmatter;
    EXPECT_EQ(front.name, c.expected.name);
    EXPECT_EQ(front.description, c.expected.description);
    EXPECT_EQ(front.read_when, c.expected.read_when);
    EXPECT_EQ(front.auto_inject, c.expected.auto_inject);
    EXPECT_EQ(front.disable_model_invocation, c.expected.disable_model_invocation);
    EXPECT_EQ(front.license, c.expected.license);
    EXPECT_EQ(front.compatibility, c.expected.compatibility);
    EXPECT_EQ(front.allowed_tools, c.expected.allowed_tools);
    // For "\n# Title\ntext\n" after the closing line, the leading blank line stays and the last
    // line end goes.
    EXPECT_EQ(parsed->content, c.expected.content);
  }
}

TEST(SkillFrontmatter, RefusedFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"---\nname: a\nname: b\ndescription: d\n---\n", "duplicate field `name`"},
      {"---\nname: a\ndescription: d\nmetadata: 1\nmetadata: 2\n---\n",
       "duplicate field `metadata`"},
      {"---\nname: a\ndescription: d\nread_when: text\n---\n",
       "invalid type: string \"text\", expected a sequence"},
      {"---\nname: a\ndescription: d\nread_when: [ok, 3]\n---\n",
       "invalid type: integer `3`, expected a string"},
      {"---\nname: a\ndescription: d\nallowed-tools: [a]\n---\n",
       "invalid type: sequence, expected a string"},
      {"---\nname: a\ndescription: d\nauto_inject: yes\n---\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"---\nname: a\ndescription: d\nauto_inject: ~\n---\n",
       "invalid type: null, expected a boolean"},
      {"---\nname: 123\ndescription: d\n---\n", "invalid type: integer `123`, expected a string"},
      {"---\nname: a\ndescription: {x: 1}\n---\n", "invalid type: map, expected a string"},
      {"---\ndescription: d\n---\n", "missing field `name`"},
      {"---\nname: a\n---\n", "missing field `description`"},
      // Whole documents.
      {"---\nname: a\ndescription: d\n...\nname: b\n---\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"---\n---\nbody", "EOF while parsing a value"},
      {"---\n# only a comment\n---\n", "EOF while parsing a value"},
      {"# Read me\n\nNo front matter here.\n", "EOF while parsing a value"},
      {"---\nhello\n---\n", "invalid type: string \"hello\", expected struct SkillFrontmatter"},
      {"---\n- a\n- d\n---\n", "invalid type: sequence, expected struct SkillFrontmatter"},
      {"---\nname: [a\n---\n", "end of sequence flow not found at line 2 column 1"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_skill_frontmatter(text);
    // error() may be read only when there is no value, so an accepted file must end the test
    // before the next check.
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

// Calls the resolver directly, without yaml-cpp, so each form is tested whatever the parser does
// with it first.
TEST(StrictYaml, PlainScalarsFollowTheCoreSchema) {
  // 0o17 is 1*8+7, or 15, and 0x1F is 1*16+15, or 31. Twenty nines exceed the largest unsigned
  // 64-bit number, 18446744073709551615, so they become the float 1e20. "2." and ".5" have digits
  // on one side of the point, which is enough; "." has none, and "1e" lacks exponent digits, so
  // both stay strings. So do "yes", "on" and "tRue", which are not among the accepted boolean
  // spellings.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "null"},
      {"~", "null"},
      {"Null", "null"},
      {"True", "boolean `true`"},
      {"FALSE", "boolean `false`"},
      {"yes", "string \"yes\""},
      {"on", "string \"on\""},
      {"tRue", "string \"tRue\""},
      {"0", "integer `0`"},
      {"+7", "integer `7`"},
      {"-12", "integer `-12`"},
      {"0o17", "integer `15`"},
      {"0x1F", "integer `31`"},
      {"0b1", "string \"0b1\""},
      {"1_000", "string \"1_000\""},
      {"99999999999999999999", "floating point `1e20`"},
      {"1.5", "floating point `1.5`"},
      {".5", "floating point `0.5`"},
      {"2.", "floating point `2.0`"},
      {"1e3", "floating point `1000.0`"},
      {"-.INF", "floating point `-inf`"},
      {".NaN", "floating point `NaN`"},
      {"1e", "string \"1e\""},
      {".", "string \".\""},
  };
  for (const auto& [text, found] : cases) {
    // The text carries both the kind and the value, so one comparison checks the two: "1e3" must
    // be a float of 1000.0, not an integer.
    EXPECT_EQ(internal::resolve_plain_scalar(text).to_string(), found) << text;
  }
}

}  // namespace
}  // namespace vorl::core::skills
