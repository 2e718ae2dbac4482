// New skill files: where they go, the names refused before anything is made,
// and a SKILL.md that is already there staying as it was.
#include "core/skills/create_skill.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "testing/temp_dir.hpp"

namespace vorl::core::skills {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs folder choice and skill creation against real files in a temporary folder. Each creation
// test checks the returned path or the exact error text, and then what is on disk, so a refusal
// that still left something behind would fail. The template is compared byte for byte with the
// file written.
constexpr std::string_view kTemplate = "---\nname: My Skill\ndescription: A skill\n---\n\n# My Skill\n";

using vorl::testing::file_mode;

TEST(CreateSkill, LocationChoosesTheFolder) {
  // Fixed answers in place of the system's make the expected paths the same on any machine.
  const SkillLocator known{.home_dir = [] { return std::optional<fs::path>("/h"); },
                           .current_dir = [] { return std::optional<fs::path>("/w"); }};
  const SkillLocator unknown{.home_dir = [] { return std::optional<fs::path>(); },
                             .current_dir = [] { return std::optional<fs::path>(); }};
  EXPECT_EQ(skills_folder_for("user", known), "/h/.dazeruvuv/agent/skills");
  EXPECT_EQ(skills_folder_for("project", known), "/w/.dazeruvuv/skills");
  // The match on "user" is exact: a capital letter or an empty location falls to the project
  // folder.
  EXPECT_EQ(skills_folder_for("User", known), "/w/.dazeruvuv/skills");
  EXPECT_EQ(skills_folder_for("", known), "/w/.dazeruvuv/skills");
  EXPECT_EQ(skills_folder_for("user", unknown), "./.dazeruvuv/agent/skills");
  EXPECT_EQ(skills_folder_for("project", unknown), "./.dazeruvuv/skills");
}

TEST(CreateSkill, WritesTheTemplateInANewPrivateFolder) {
  TempDir dir;
  const fs::path skills = dir.path() / "skills";
  const auto created = create_skill(skills, "my-skill", kTemplate);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(*created, skills / "my-skill" / "SKILL.md");
  EXPECT_EQ(testing::read_file(*created), kTemplate);
  // 0077 masks the group and other bits, so mode 0700 gives 0 and 0750 would give 050.
  EXPECT_EQ(file_mode(skills / "my-skill") & 0077, 0u);
  // `skills` did not exist before the call either, so a parent made on the way must be as private
  // as the last folder.
  EXPECT_EQ(file_mode(skills), file_mode(skills / "my-skill"));

  // A name the front-end stripped to nothing writes into the skills folder.
  const auto top = create_skill(skills, "", "no front matter");
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(*top, skills / "SKILL.md");
  EXPECT_EQ(testing::read_file(*top), "no front matter");
}

TEST(CreateSkill, RefusedNamesCreateNothing) {
  TempDir dir;
  const fs::path skills = dir.path() / "skills";
  // The NUL name needs its explicit length of 3; built from a plain literal it would end at "a", a
  // name that is accepted.
  const std::string_view names[] = {"..", "../x", "a/b", "/abs", "a\\b", "C:", "c:x",
                                    std::string_view("a\0b", 3)};
  for (std::string_view name : names) {
    const auto created = create_skill(skills, name, kTemplate);
    ASSERT_FALSE(created.has_value()) << name;
    EXPECT_EQ(created.error(), "Invalid skill folder name: " + std::string(name));
    EXPECT_FALSE(fs::exists(dir.path() / "skills")) << name;
  }
  // Looks at the parent as well, because "../x" under `skills` would land beside it, as `x` in the
  // temporary folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

TEST(CreateSkill, AnExistingSkillFileIsKept) {
  TempDir dir;
  const fs::path skills = dir.path() / "skills";
  // \xff is never valid in UTF-8, so the file must survive as raw bytes.
  const fs::path file = dir.write("skills/taken/SKILL.md", "original \xff bytes");
  const auto created = create_skill(skills, "taken", kTemplate);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Skill file already exists: " + file.string());
  EXPECT_EQ(testing::read_file(file), "original \xff bytes");
  // One entry means the refused write left no temporary beside SKILL.md.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(CreateSkill, FolderFailuresAreReported) {
  TempDir dir;
  // A regular file where the folder should be makes the creation of `skills/x` fail with ENOTDIR,
  // which is 20.
  dir.write("skills", "a file in the way");
  const auto created = create_skill(dir.path() / "skills", "x", kTemplate);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Failed to create skill directory: Not a directory (os error 20)");
}

}  // namespace
}  // namespace vorl::core::skills
