// The skills panel's commands through the dispatcher, as the page calls them:
// listing reloads from disk, and new skill files land where the location
// says without ever replacing one.
#include "app/commands/skills/skill_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using llm::providers::test::LogCapture;
using testing::reply_json;
using testing::reply_text;

using vorl::testing::write_file;

// Runs the test in a working folder of its own, as a launch from a project would.
class ScopedCurrentDir {
 public:
  // `saved_` is filled in the initialiser list, before the body changes the folder; read any later
  // it would record the new folder.
  explicit ScopedCurrentDir(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentDir() { fs::current_path(saved_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  fs::path saved_;
};

class SkillCommands : public ::testing::Test {
 protected:
  // Until a test calls this, the field of the fresh state holds no manager and get_skills answers
  // its "not initialized" error. Files written before or after the call are found alike, since
  // each listing reloads.
  void store_manager() {
    *app_state().skill_manager->lock() = std::make_shared<core::skills::SkillManager>();
  }
  // Builds the argument object under the keys the page uses. The content goes under "template",
  // and the name stays "New" whatever the folder is called.
  nlohmann::json create(const std::string& location, const std::string& file_name,
                        const std::string& content = "---\nname: New\ndescription: d\n---\nSteps") {
    return {{"name", "New"}, {"location", location}, {"template", content}, {"fileName", file_name}};
  }

  // The order of these members matters. `cwd_` comes after `work_`, so the process leaves the
  // temporary folder before that folder is destroyed, and `project_` comes after `cwd_` because it
  // reads the current path.
  testing::FreshAppState state_;
  testing::FakeHome home_;
  testing::TempDir work_;
  ScopedCurrentDir cwd_{work_.path()};
  fs::path user_ = home_.path() / ".dazeruvuv" / "agent" / "skills";
  // Taken from current_path() and not from `work_`, because expected paths are compared as text
  // and the two spellings can differ when the temporary folder is reached through a symbolic link.
  fs::path project_ = fs::current_path() / ".dazeruvuv" / "skills";
  testing::CommandHarness harness_;
};

TEST_F(SkillCommands, AnswerNotInitializedBeforeTheManagerIsStored) {
  EXPECT_EQ(harness_.call("get_skills"), std::unexpected(std::string("Skill manager not initialized")));
}

TEST_F(SkillCommands, GetSkillsReloadsFromDisk) {
  const fs::path file = user_ / "review" / "SKILL.md";
  write_file(file, "---\nname: review\ndescription: Reviews\n---\nfirst");
  store_manager();

  // The reply is compared as raw text, so the order of the record's fields is checked along with
  // their values.
  EXPECT_EQ(reply_text(harness_.call("get_skills")),
            R"([{"name":"review","description":"Reviews","filePath":")" + file.string() +
                R"(","source":"user","content":"first","autoInject":false,"readWhen":[],)"
                R"("disableModelInvocation":false}])");

  // The same manager stays stored while the file changes, so "second" can come only from a reload
  // made by the command itself.
  write_file(file, "---\nname: review\ndescription: Reviews\n---\nsecond");
  EXPECT_EQ(reply_json(harness_.call("get_skills")).value().at(0).at("content"), "second");

  const LogCapture log("vorl_agent_lib::commands::skills");
  // Without a description the skill drops out of the listing and becomes a diagnostic. The command
  // still succeeds, with an empty array.
  write_file(file, "---\nname: review\n---\nbroken");
  EXPECT_EQ(reply_json(harness_.call("get_skills")), nlohmann::json::array());
  EXPECT_TRUE(log.contains("Skill diagnostic: " + file.string() +
                           " - Failed to parse frontmatter: missing field `description`"));
  EXPECT_TRUE(log.contains("Found 0 skills after reload"));
}

TEST_F(SkillCommands, AFailedReloadListsWhatLoaded) {
  write_file(user_ / "kept.md", "---\nname: kept\ndescription: d\n---\n");
  // A regular file at the project's skills path makes listing that folder fail with "Not a
  // directory", while the user's folder stays readable. That gives a reload that fails after part
  // of the skills has loaded.
  write_file(project_, "a file where the folder should be");
  store_manager();
  const LogCapture log("vorl_agent_lib::commands::skills");
  const auto listed = reply_json(harness_.call("get_skills"));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).at("name"), "kept");
  EXPECT_TRUE(log.contains("Failed to reload skills: IO error: Failed to list " + project_.string() +
                           ": Not a directory"));
}

TEST_F(SkillCommands, CreateSkillWritesWhereTheLocationSays) {
  struct Case {
    std::string location;
    std::string file_name;
    fs::path expected;
  };
  // Only the exact text "user" selects the user's folder, so "User" lands in the project. An empty
  // file name adds no folder, and SKILL.md is written directly into the skills folder.
  const Case cases[] = {
      {"user", "mine", user_ / "mine" / "SKILL.md"},
      {"project", "ours", project_ / "ours" / "SKILL.md"},
      {"User", "upper", project_ / "upper" / "SKILL.md"},
      {"user", "", user_ / "SKILL.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_json(harness_.call("create_skill", create(c.location, c.file_name))),
              nlohmann::json(c.expected.string()))
        << c.location << " " << c.file_name;
    EXPECT_EQ(testing::read_file(c.expected), "---\nname: New\ndescription: d\n---\nSteps");
  }

  // Listed from the next listing on; the two user files share one name.
  store_manager();
  // Four files were written, but each front matter says "name: New", so the listing holds one
  // skill: the name inside the file identifies it, not its folder.
  const auto listed = reply_json(harness_.call("get_skills"));
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(SkillCommands, CreateSkillRefusals) {
  write_file(project_ / "taken" / "SKILL.md", "kept as it was");
  // The first three rows are refused for the folder name, the fourth because the file exists, and
  // the last two while the arguments are read, before create_skill runs.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {create("project", ".."), "Invalid skill folder name: .."},
      {create("project", "a/b"), "Invalid skill folder name: a/b"},
      {create("user", "C:x"), "Invalid skill folder name: C:x"},
      {create("project", "taken"),
       "Skill file already exists: " + (project_ / "taken" / "SKILL.md").string()},
      {{{"name", "n"}, {"location", "user"}, {"fileName", "x"}},
       "invalid args `template` for command `create_skill`: command create_skill missing required key "
       "template"},
      {{{"name", "n"}, {"location", "user"}, {"template", "t"}, {"fileName", 5}},
       "invalid args `fileName` for command `create_skill`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, error] : cases) {
    EXPECT_EQ(harness_.call("create_skill", args), std::unexpected(error)) << args.dump();
  }
  EXPECT_EQ(testing::read_file(project_ / "taken" / "SKILL.md"), "kept as it was");
  // The two user rows with unreadable arguments and the one with a bad folder name must not even
  // create the skills folder.
  EXPECT_FALSE(fs::exists(user_));
  // The distance between the two iterators is the number of entries, so 1 means that "taken" is
  // still alone in the project's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(project_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vorl::app::commands
