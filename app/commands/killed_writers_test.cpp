// Writers killed between their temporary file and its rename or link: the
// next write of the same kind removes what they left, for a file rewritten
// in place and for writers of a new name each time (a fork, an ingest, a
// skill of another name) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/session/session_fixture_for_tests.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "base/writer_temps.hpp"
#include "core/session/manager.hpp"
#include "testing/kill_loop.hpp"
#include "testing/scoped_cwd.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every writer's temporary below `folder`.
std::vector<std::string> temporaries_below(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (base::is_writer_temp_name(entry.path().filename().string())) {
      found.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return found;
}

class KilledWriters : public ::testing::Test {
 protected:
  KilledWriters() {
    // A stored session, open in the manager, for the fork.
    const fs::path stored =
        vorl::testing::store_session("--stored--/s.jsonl", vorl::testing::two_branches());
    auto opened = core::session::open_session_file_with_entries(stored);
    core::session::ManagerOptions options;
    options.sessions_dir = core::config::sessions_dir() / "--stored--";
    auto manager = core::session::create_session_manager(options);
    EXPECT_TRUE(opened && manager);
    (*manager)->load_session_tree(std::move(opened->entries), std::move(opened->file));
    *app_state().session_manager->lock() = std::move(*manager);
  }

  // The command of the program's table, called on this thread.
  CommandReply run(const std::string& name, const json& args) const {
    for (const CommandEntry& entry : program_commands()) {
      if (entry.name == name) return entry.run(CommandInput{name, args, handle_});
    }
    return std::unexpected("no command " + name);
  }

  vorl::testing::FakeHome fake_home_;
  vorl::testing::FreshAppState fresh_;
  fs::path home_ = fs::canonical(fake_home_.path());
  vorl::testing::ScopedCwd working_{(fs::create_directories(home_ / "proj"), home_ / "proj")};
  std::shared_ptr<vorl::testing::RecordingAppHost> host_ =
      std::make_shared<vorl::testing::RecordingAppHost>();
  AppHandle handle_{host_};
  vorl::testing::TempDir outside_;
};

TEST_F(KilledWriters, TheNextWriteRemovesWhatAKilledOneLeft) {
  const fs::path source = outside_.write("report.txt", "a report");
  // `named`: the killed writes each try a name of their own, as a user who
  // gives up on a skill and creates another does; the last write takes
  // `args` as they stand.
  const struct {
    const char* command;
    json args;
    const char* named = nullptr;
  } writers[] = {
      {"save_tasks", {{"tasks", json::array()}}},
      {"wiki_write", {{"path", "pages/p.md"}, {"content", "a page"}}},
      {"save_file", {{"path", "notes.txt"}, {"content", "notes"}}},
      {"create_skill",
       {{"name", "New"}, {"location", "user"}, {"template", "---\nname: New\ndescription: d\n---\n"},
        {"fileName", "new-skill"}},
       "fileName"},
      {"session_fork", json::object()},
      {"wiki_ingest", {{"sourcePath", source.string()}}},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.command);
    for (int round = 0; round < 3; ++round) {
      json args = w.args;
      if (w.named != nullptr) args[w.named] = "killed-" + std::to_string(round);
      ASSERT_TRUE(vorl::testing::kill_before_rename([&] { (void)run(w.command, args); }));
      ASSERT_FALSE(temporaries_below(home_).empty()) << "the killed write left its temporary";
    }
    auto written = run(w.command, w.args);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(temporaries_below(home_), std::vector<std::string>{});
  }
  // The killed skills' folders stay, empty.
  for (int round = 0; round < 3; ++round) {
    const fs::path folder =
        home_ / ".dazeruvuv" / "agent" / "skills" / ("killed-" + std::to_string(round));
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder)) << folder;
  }
}

}  // namespace
}  // namespace vorl::app::commands
