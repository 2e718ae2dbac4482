// The interface preference commands against a fake home's settings.json.
#include "app/commands/settings/ui_preferences.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/config/paths.hpp"
#include "core/config/settings_store.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;

// Runs the setters and the getter on a slot of their own, with settings.json under a fake home,
// and compares the answer, the record in memory and the file on disk. The slot starts empty, so a
// test calls load first when it needs a record.
class UiPreferencesTest : public ::testing::Test {
 protected:
  void load() {
    auto settings = core::config::load_settings();
    ASSERT_TRUE(settings) << settings.error().to_string();
    *slot_.lock() = std::move(*settings);
  }
  json saved() const { return json::parse(vorl::testing::read_file(core::config::settings_path())); }

  vorl::testing::FakeHome home_;
  SettingsSlot slot_;
};

TEST_F(UiPreferencesTest, ValuesAreCheckedExactlyBeforeAnythingElse) {
  // The slot is still empty here, so getting the language error rather than "Settings not loaded"
  // shows that the value is checked first.
  for (const char* bad : {"EN", "en ", "", "fr"}) {
    EXPECT_EQ(set_ui_language(slot_, bad).error(), "Invalid language. Use 'en' or 'zh'") << bad;
  }
  EXPECT_EQ(set_ui_theme(slot_, "Dark").error(), "Invalid theme. Use 'dark' or 'light'");
  EXPECT_EQ(set_ui_language(slot_, "zh").error(), "Settings not loaded");
  EXPECT_EQ(set_ui_theme(slot_, "dark").error(), "Settings not loaded");
  EXPECT_EQ(get_ui_language(slot_), CommandResult(json("en")));
}

TEST_F(UiPreferencesTest, ChangesAreSavedWithEveryOtherSetting) {
  std::filesystem::create_directories(core::config::agent_dir());
  {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // load reads it.
    std::ofstream(core::config::settings_path()) << R"({"current_identity":"work","language":"fr"})";
  }
  load();
  EXPECT_EQ(get_ui_language(slot_), CommandResult(json("fr")));
  EXPECT_EQ(set_ui_language(slot_, "zh"), CommandResult(json()));
  EXPECT_EQ(set_ui_theme(slot_, "dark"), CommandResult(json()));
  EXPECT_EQ(get_ui_language(slot_), CommandResult(json("zh")));
  json file = saved();
  EXPECT_EQ(file["language"], "zh");
  EXPECT_EQ(file["theme"], "dark");
  EXPECT_EQ(file["current_identity"], "work");
  // The seeded file had no such key, so its presence shows that the whole record was written, not
  // just the changed members.
  EXPECT_TRUE(file.contains("compaction"));
}

TEST_F(UiPreferencesTest, AFailedSaveAnswersTheErrorAndKeepsTheChangeInMemory) {
  load();
  // A file where the agent folder should be: the save cannot write, even as root.
  std::filesystem::remove_all(core::config::agent_dir());
  std::ofstream(core::config::agent_dir()) << "not a folder";
  auto answer = set_ui_theme(slot_, "dark");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to save settings: IO error: ")) << answer.error();
  // The value is stored before the save is tried, and a failed save does not roll it back.
  EXPECT_EQ((**slot_.lock()).theme, "dark");
  EXPECT_EQ(get_ui_language(slot_), CommandResult(json("en")));
}

}  // namespace
}  // namespace vorl::app::commands
