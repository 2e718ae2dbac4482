// First start in a fake home: the folder layout, default files taken from
// beside the program (never from the current folder), the merge of default
// folders, the identity name guard and the session-file search.
#include "core/config/first_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/config/identity.hpp"
#include "core/config/paths.hpp"
#include "core/config/program_file.hpp"
#include "core/config/session_files.hpp"
#include "testing/scoped_cwd.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::config {
namespace {

namespace fs = std::filesystem;
using vorl::testing::read_file;

using vorl::testing::file_mode;

// Runs start-up against a throwaway home and install folder and checks the resulting tree, then
// tests identity parsing and the session-file search on their own. Fixture tests write defaults
// under install_, call init_config_dirs and read the results under agent_. Member order matters:
// program_path_ is made by writing through install_, program_ takes that path, and agent_ is built
// from home_, so each must be declared after what it uses.
class FirstRunTest : public ::testing::Test {
 protected:
  vorl::testing::FakeHome home_;
  vorl::testing::TempDir install_;
  // The program lives in install/bin; install/defaults is its `../defaults`.
  fs::path program_path_ = install_.write("bin/dazeruvuv", "");
  ScopedProgramFile program_{program_path_};
  fs::path agent_ = home_.path() / ".dazeruvuv" / "agent";
};

// The install folder and the current folder offer different entries, so anything taken from the
// wrong place shows up as a file that should not be there.
TEST_F(FirstRunTest, CreatesLayoutAndCopiesDefaultsFromBesideTheProgramOnly) {
  install_.write("defaults/settings.json", R"({"theme": "dark"})");
  install_.write("defaults/skills/review/SKILL.md", "review skill");
  install_.write("defaults/default/AGENTS.md", "identity notes");
  // These three entries are missing from install_. If the current folder were searched, nothing
  // beside the program would hide the mistake.
  vorl::testing::TempDir checkout;
  checkout.write("defaults/models.json", "from the current folder");
  checkout.write("defaults/identities.json", R"(["intruder"])");
  checkout.write("defaults/tools/run.sh", "from the current folder");

  {
    // The inner block ends the ScopedCwd object's life before the checks start.
    vorl::testing::ScopedCwd cwd(checkout.path());
    ASSERT_TRUE(init_config_dirs());
  }

  // The settings name no current_identity, so the identity folder is agent/default, the same
  // folder the `default` defaults are merged into.
  const fs::path identity = agent_ / "default";
  const fs::path wiki = home_.path() / ".dazeruvuv" / "wiki";
  for (const fs::path& dir :
       {agent_, agent_ / "skills", agent_ / "tools", agent_ / "extensions", identity,
        identity / "sessions", identity / "export", identity / "memory", identity / "workdir",
        wiki, wiki / "daily", wiki / "concepts", wiki / "sources", wiki / "pages", wiki / "raw"}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(file_mode(dir), 0700u) << dir;
  }
  EXPECT_FALSE(fs::exists(identity / "logs"));

  EXPECT_EQ(read_file(agent_ / "settings.json"), R"({"theme": "dark"})");
  EXPECT_EQ(file_mode(agent_ / "settings.json"), 0600u);
  // models.json has no built-in content, so with no source beside the program it must stay absent.
  EXPECT_FALSE(fs::exists(agent_ / "models.json")) << "taken from the current folder";
  EXPECT_FALSE(fs::exists(agent_ / "tools" / "run.sh")) << "taken from the current folder";
  // This is the built-in text, not the list planted in the current folder.
  EXPECT_EQ(read_file(agent_ / "identities.json"), "[\"default\"]\n");
  EXPECT_EQ(read_file(agent_ / "skills" / "review" / "SKILL.md"), "review skill");
  // The identity folder already existed when the defaults were merged, so this also covers merging
  // into an existing folder.
  EXPECT_EQ(read_file(identity / "AGENTS.md"), "identity notes");
}

// The second run must decide file by file: an existing file stays as it is, even when the shipped
// one has changed, and a deleted one is copied again.
TEST_F(FirstRunTest, LaterStartsKeepUserFilesAndRestoreDeletedDefaults) {
  // The text need not be JSON here: settings that do not parse give the identity \"default\", so
  // the second run uses the same folders.
  install_.write("defaults/settings.json", "first");
  install_.write("defaults/skills/review/SKILL.md", "default review");
  install_.write("defaults/skills/plan/SKILL.md", "default plan");
  ASSERT_TRUE(init_config_dirs());

  install_.write("defaults/settings.json", "second");
  std::ofstream(agent_ / "skills" / "review" / "SKILL.md") << "my review";
  fs::remove(agent_ / "skills" / "plan" / "SKILL.md");
  ASSERT_TRUE(init_config_dirs());

  EXPECT_EQ(read_file(agent_ / "settings.json"), "first");
  EXPECT_EQ(read_file(agent_ / "skills" / "review" / "SKILL.md"), "my review");
  EXPECT_EQ(read_file(agent_ / "skills" / "plan" / "SKILL.md"), "default plan");
}

// settings.json is in both candidates and the first wins; models.json is only in the second, so
// the search is made per entry and not once for a whole defaults folder.
TEST_F(FirstRunTest, EachEntryComesFromItsFirstCandidate) {
  // bin/defaults comes before bin/resources/defaults; a file named like a
  // default folder is passed over.
  install_.write("bin/defaults/settings.json", "program folder");
  install_.write("bin/defaults/skills", "not a folder");
  install_.write("bin/resources/defaults/settings.json", "resources");
  install_.write("bin/resources/defaults/models.json", "resources models");
  install_.write("bin/resources/defaults/skills/a/SKILL.md", "resources skill");
  // The link points at an existing file, so its absence from the target comes from the skip and
  // not from a broken link.
  fs::create_symlink(install_.path() / "bin/resources/defaults/models.json",
                     install_.path() / "bin/resources/defaults/skills/link.md");
  ASSERT_TRUE(init_config_dirs());

  EXPECT_EQ(read_file(agent_ / "settings.json"), "program folder");
  EXPECT_EQ(read_file(agent_ / "models.json"), "resources models");
  EXPECT_EQ(read_file(agent_ / "skills" / "a" / "SKILL.md"), "resources skill");
  // symlink_status makes exists answer for the link itself, so even a copied link with a missing
  // target would fail this check.
  EXPECT_FALSE(fs::exists(fs::symlink_status(agent_ / "skills" / "link.md"))) << "links are skipped";
}

TEST_F(FirstRunTest, WithoutProgramPathOnlyIdentitiesAreWritten) {
  // Replaces the path set by the fixture's program_ while this test runs. Start-up still succeeds,
  // since missing defaults are only warned about.
  ScopedProgramFile unknown(std::nullopt);
  ASSERT_TRUE(init_config_dirs());
  EXPECT_EQ(read_file(agent_ / "identities.json"), "[\"default\"]\n");
  EXPECT_FALSE(fs::exists(agent_ / "settings.json"));
  EXPECT_FALSE(fs::exists(agent_ / "models.json"));
}

TEST_F(FirstRunTest, RepositoryDefaultsAreFoundFromTheBuildFolder) {
  // build/app/dazeruvuv: ../.. is the repository root that holds defaults/.
  const fs::path repo = fs::path(__FILE__).parent_path().parent_path().parent_path();
  // __FILE__ lies in core/config, so three parent_path steps give the root: first the file name
  // goes, then config, then core.
  ScopedProgramFile built(repo / "build" / "app" / "dazeruvuv");
  auto candidates = defaults_candidates(program_file());
  ASSERT_EQ(candidates.size(), 4u);
  // Both sides are normalised because a candidate written with `..` parts would differ from the
  // plain path as text.
  EXPECT_EQ(candidates[2].lexically_normal(), (repo / "defaults").lexically_normal());
  // These two checks read the real source tree, so moving or renaming the shipped defaults breaks
  // this test.
  EXPECT_TRUE(fs::is_regular_file(repo / "defaults" / "settings.json"));
  EXPECT_TRUE(fs::is_regular_file(repo / "defaults" / "models.json"));
}

TEST_F(FirstRunTest, IdentityFolderFollowsSettings) {
  // ofstream does not create folders, so the agent folder must exist before settings.json is
  // written.
  fs::create_directories(agent_);
  std::ofstream(agent_ / "settings.json") << R"({"theme": "dark", "current_identity": "work"})";
  // The new name is seen without any reload step, because the settings are read again on each
  // call.
  EXPECT_EQ(identity_dir(), agent_ / "work");
  EXPECT_EQ(sessions_dir(), agent_ / "work" / "sessions");
  ASSERT_TRUE(init_config_dirs());
  EXPECT_TRUE(fs::is_directory(agent_ / "work" / "memory"));
  // The working folders are made for the current identity alone, so agent/default gets no `memory`
  // here.
  EXPECT_FALSE(fs::exists(agent_ / "default" / "memory"));
}

TEST(IdentityTest, NameFromSettingsText) {
  struct Case {
    std::string text;
    std::string identity;
  };
  const Case cases[] = {
      {R"({"current_identity": "work"})", "work"},
      {"{\"current_identity\": \"work\"}  \n", "work"},
      {R"({"current_identity": 5})", "default"},
      {R"({"current_identity": null})", "default"},
      {R"({"theme": "dark"})", "default"},
      {R"(["work"])", "default"},
      {R"({"current_identity": "work"} x)", "default"},
      {R"({"current_identity": "work")", "default"},
      {"", "default"},
      {R"({"current_identity": "a", "current_identity": "b"})", "b"},
      // Names that would leave the agent folder or collapse onto it.
      {R"({"current_identity": ""})", "default"},
      {R"({"current_identity": ".."})", "default"},
      {R"({"current_identity": "."})", "default"},
      {R"({"current_identity": "../elsewhere"})", "default"},
      {R"({"current_identity": "a/b"})", "default"},
      {R"({"current_identity": "/etc"})", "default"},
      {R"({"current_identity": "a\u0000b"})", "default"},
      {R"({"current_identity": "..work"})", "..work"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identity_from_settings_text(c.text), c.identity) << c.text;
  }
}

TEST(IdentityTest, MissingSettingsGiveDefault) {
  vorl::testing::FakeHome home;
  EXPECT_EQ(read_current_identity(), "default");
}

// The suffix match is case-sensitive, so b.JSONL is left out. `.jsonl` is left out too: a name
// that only starts with a dot has no extension in std::filesystem.
TEST(SessionFilesTest, CollectsJsonlFilesAndSurvivesLinkLoops) {
  vorl::testing::TempDir dir;
  dir.write("a.jsonl", "");
  dir.write("b.JSONL", "");
  dir.write(".jsonl", "");
  dir.write("notes.txt", "");
  dir.write("x/y/c.jsonl", "");
  // Points back to the top folder. Following it would list the same files again under ever longer
  // paths.
  fs::create_directory_symlink(dir.path(), dir.path() / "x" / "y" / "back");

  std::vector<fs::path> files;
  ASSERT_TRUE(find_session_files(dir.path(), files));
  std::vector<fs::path> expected = {dir.path() / "a.jsonl", dir.path() / "x" / "y" / "c.jsonl"};
  // Folder iteration has no fixed order, so the list is sorted before comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);

  std::vector<fs::path> none;
  // A missing folder, or a file given in place of one, counts as success and adds nothing.
  EXPECT_TRUE(find_session_files(dir.path() / "missing", none));
  EXPECT_TRUE(find_session_files(dir.path() / "a.jsonl", none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vorl::core::config
