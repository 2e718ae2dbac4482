// Discovery on a fake home and working folder: which files load, the
// diagnostics of the rejected ones, and the failures that end a load.
#include "core/skills/skill_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "testing/temp_dir.hpp"

namespace vorl::core::skills {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks loading end to end against real files in temporary folders. skill_text builds a file with
// front matter, the SkillDiscovery fixture supplies a home and a working folder through a
// SkillLocator, and the tests write files before loading a manager. names_of and diagnostics_of
// turn the outcome into sets, so that comparisons do not depend on map or directory order. Tests
// that expect a partial result keep their own SkillManager, since create_skill_manager returns
// only the error.
std::string skill_text(const std::string& name, const std::string& description = "d",
                       const std::string& body = "Body of " + std::string("the skill")) {
  return "---\nname: " + name + "\ndescription: '" + description + "'\n---\n" + body;
}

std::set<std::string> names_of(const SkillManager& manager) {
  std::set<std::string> names;
  for (const Skill* skill : collect_skills(manager)) names.insert(skill->name);
  return names;
}

// Fails the test on a warning, so it suits only loads without duplicate names. Paths shrink to
// their file names, and two files with equal name and message would merge into one entry.
std::set<std::pair<std::string, std::string>> diagnostics_of(const SkillManager& manager) {
  std::set<std::pair<std::string, std::string>> found;
  for (const SkillDiagnostic& d : manager.diagnostics()) {
    EXPECT_TRUE(d.is_error) << d.message;
    found.emplace(d.path.filename().string(), d.message);
  }
  return found;
}

class SkillDiscovery : public ::testing::Test {
 protected:
  // The lambdas capture the fixture and read home_ when called, so a test may change home_ before
  // loading. The fixture must outlive managers that use them.
  SkillLocator locator() const {
    return {.home_dir = [this] { return std::optional(home_); },
            .current_dir = [this] { return std::optional(work_.path()); }};
  }
  static void write(const fs::path& path, const std::string& text) {
    // Creates the parents only, so passing user_ itself as the path puts a plain file where the
    // skills folder belongs.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Declaration order matters here: home_ is built from dir_, user_ from home_, and project_ from
  // work_.
  TempDir dir_;
  TempDir work_;
  fs::path home_ = dir_.path() / "home";
  fs::path user_ = user_skills_dir(home_);
  fs::path project_ = project_skills_dir(work_.path());
};

TEST_F(SkillDiscovery, FindsSkillFilesOneLevelDownAndMdFilesInTheFolder) {
  write(user_ / "review" / "SKILL.md", skill_text("review"));
  write(user_ / "notes.md", skill_text("notes"));
  write(user_ / "SKILL.md", skill_text("top"));
  // Two levels down, one deeper than the walk goes; the folder "a" is listed but holds no SKILL.md
  // of its own.
  write(user_ / "a" / "b" / "SKILL.md", skill_text("too deep"));
  // In a subfolder the name must match "SKILL.md" exactly, so this one leaves neither a skill nor
  // a diagnostic.
  write(user_ / "case" / "Skill.md", skill_text("case"));
  write(user_ / "upper.MD", skill_text("upper"));
  write(user_ / ".md", skill_text("only a dot"));
  // Has the right extension but no front matter, so it is parsed and leaves a diagnostic.
  write(user_ / "README.md", "# Skills\n\nWritten by hand.\n");
  write(user_ / "empty.md", skill_text("empty", ""));
  write(user_ / "space.md", skill_text("space", " "));
  // The lone byte 0xE9 is not valid UTF-8, so the file is skipped silently and is absent from both
  // expected sets.
  write(user_ / "latin1.md", skill_text("latin1", "caf\xe9"));
  write(dir_.path() / "elsewhere" / "SKILL.md", skill_text("linked"));
  // The target holds a valid skill, so "linked" would show up in the names if links to folders
  // were followed.
  fs::create_directory_symlink(dir_.path() / "elsewhere", user_ / "linked");
  // The name ends in ".md", so the first pass does visit the FIFO; a plain blocking open for
  // reading would hang here for want of a writer.
  ASSERT_EQ(::mkfifo((user_ / "x.md").c_str(), 0600), 0);

  const auto manager = create_skill_manager(locator());
  ASSERT_TRUE(manager.has_value()) << manager.error().to_string();
  EXPECT_EQ(names_of(*manager), (std::set<std::string>{"review", "notes", "top", "space"}));
  EXPECT_EQ(diagnostics_of(*manager),
            (std::set<std::pair<std::string, std::string>>{
                {"README.md", "Failed to parse frontmatter: EOF while parsing a value"},
                {"empty.md", "Missing description"},
            }));

  const Skill* review = manager->get_skill("review");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->file_path, user_ / "review" / "SKILL.md");
  EXPECT_EQ(review->skill_dir, user_ / "review");
  EXPECT_EQ(review->source, SkillSource::User);
  EXPECT_EQ(review->content, "Body of the skill");
  // Lookup is case-sensitive.
  EXPECT_EQ(manager->get_skill("Review"), nullptr);
}

TEST_F(SkillDiscovery, AUserSkillHidesAProjectSkillOfTheSameName) {
  // The warning quotes the held path, whatever bytes it holds.
  home_ = dir_.path() / "we\"ird\\home\xff";
  // user_ was computed from the old home_ and has to follow the change by hand.
  user_ = user_skills_dir(home_);
  write(user_ / "shared" / "SKILL.md", skill_text("shared", "from the user"));
  write(project_ / "shared.md", skill_text("shared", "from the project"));
  write(project_ / "own" / "SKILL.md", skill_text("own"));

  const auto manager = create_skill_manager(locator());
  ASSERT_TRUE(manager.has_value()) << manager.error().to_string();
  EXPECT_EQ(manager->get_skill("shared")->description, "from the user");
  EXPECT_EQ(manager->get_skill("own")->source, SkillSource::Project);
  // Counted directly, because diagnostics_of would fail on the warning.
  ASSERT_EQ(manager->diagnostics().size(), 1u);
  const SkillDiagnostic& warning = manager->diagnostics().front();
  EXPECT_FALSE(warning.is_error);
  EXPECT_EQ(warning.path, project_ / "shared.md");
  // In the message the quote becomes \", the backslash is doubled, and the byte 0xFF is spelled as
  // the four characters \xff.
  const std::string quoted_dir = dir_.path().string() + "/we\\\"ird\\\\home\\xff";
  EXPECT_EQ(warning.message, "Duplicate skill name 'shared', already defined at \"" + quoted_dir +
                                 "/.dazeruvuv/agent/skills/shared/SKILL.md\"");
}

// Neither skills folder has been created, and this must count as an empty load, not as a failure.
TEST_F(SkillDiscovery, MissingFoldersLoadNothing) {
  const auto manager = create_skill_manager(locator());
  ASSERT_TRUE(manager.has_value());
  EXPECT_TRUE(manager->skills().empty());
  EXPECT_TRUE(manager->diagnostics().empty());
}

TEST_F(SkillDiscovery, FailuresEndTheLoad) {
  const auto nowhere = [] { return std::optional<fs::path>(); };
  const auto no_home = create_skill_manager({.home_dir = nowhere, .current_dir = locator().current_dir});
  ASSERT_FALSE(no_home.has_value());
  EXPECT_EQ(no_home.error().to_string(), "Could not find home directory");

  // Without a current folder the user skills read before stay in a reload.
  write(user_ / "kept.md", skill_text("kept"));
  // A manager held here survives the failed reload and can be asked for the skills read before it.
  SkillManager manager({.home_dir = locator().home_dir, .current_dir = nowhere});
  const auto reloaded = manager.reload_skills();
  ASSERT_FALSE(reloaded.has_value());
  EXPECT_EQ(reloaded.error().to_string(), "Could not get current directory");
  EXPECT_EQ(names_of(manager), std::set<std::string>{"kept"});

  fs::remove_all(user_);
  // The path now exists as a regular file, so it passes the existence check and the failure comes
  // from listing it.
  write(user_, "a file where the folder should be");
  const auto not_a_folder = create_skill_manager(locator());
  ASSERT_FALSE(not_a_folder.has_value());
  EXPECT_EQ(not_a_folder.error().to_string(),
            "IO error: Failed to list " + user_.string() + ": Not a directory");
}

TEST_F(SkillDiscovery, AnUnreadableSubfolderEndsTheLoadBeforeTheProjectFolder) {
  // Root bypasses permission bits, so the folder would open and the expected failure would not
  // occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any folder";
  write(user_ / "locked" / "SKILL.md", skill_text("locked"));
  write(project_ / "project.md", skill_text("project"));
  SkillManager manager(locator());
  fs::permissions(user_ / "locked", fs::perms::none);
  const auto reloaded = manager.reload_skills();
  // Restored before the assertions, because a failing ASSERT returns at once and would leave a
  // folder that cannot be emptied.
  fs::permissions(user_ / "locked", fs::perms::owner_all);
  ASSERT_FALSE(reloaded.has_value());
  EXPECT_EQ(reloaded.error().to_string(), "File walk error: IO error for operation on " +
                                              (user_ / "locked").string() + ": Permission denied (os error 13)");
  // The project's file is valid; it is absent only because the failure in the user's folder ended
  // the load first.
  EXPECT_EQ(manager.get_skill("project"), nullptr);
}

TEST_F(SkillDiscovery, AReloadReadsTheFilesAgain) {
  const fs::path file = user_ / "edit" / "SKILL.md";
  write(file, skill_text("edit", "d", "first"));
  SkillManager manager(locator());
  ASSERT_TRUE(manager.reload_skills().has_value());

  write(file, skill_text("edit", "d", "second"));
  EXPECT_EQ(manager.get_skill("edit")->content, "first") << "held in memory until a reload";
  ASSERT_TRUE(manager.reload_skills().has_value());
  EXPECT_EQ(manager.get_skill("edit")->content, "second");

  // Here the description key is missing altogether, which the front matter parser reports itself;
  // an empty value would give "Missing description" instead.
  write(file, "---\nname: edit\n---\n");
  ASSERT_TRUE(manager.reload_skills().has_value());
  // The earlier good version is not kept when the file on disk no longer parses.
  EXPECT_EQ(manager.get_skill("edit"), nullptr);
  EXPECT_EQ(diagnostics_of(manager), (std::set<std::pair<std::string, std::string>>{
                                         {"SKILL.md", "Failed to parse frontmatter: missing field "
                                                      "`description`"}}));
}

}  // namespace
}  // namespace vorl::core::skills
