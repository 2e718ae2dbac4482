// The skills and tasks tabs end to end: the built program in its own display,
// its model a loopback fake, driven by keys and clicks as a user would. A
// skill made in the New skill dialog lands on disk as SKILL.md and, run with
// a request, reaches the model as its instructions and the request, the chat
// showing the skill's header and the answer. A task that is due in tasks.json
// runs at start in its own session: the model gets its message, a notice
// shows, its run times move, and the chat stays as it was.
// Screenshots of each step go to $VORL_SCREENSHOT_DIR (else the fake home).
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramWindow;
using testing::Protocol;

constexpr std::string_view kTaskDone = "[execute_task_message] Task completed successfully";

// Where things lie in the program's window (work pane on the left).
constexpr int kChatX = 600;
constexpr int kChatY = 300;
constexpr int kNewSkillX = 58;
constexpr int kToolbarY = 100;
constexpr int kFirstRowX = 80;
constexpr int kFirstRowY = 148;

class SkillsTasksWindowTest : public ProgramWindowTest {
 protected:
  std::unique_ptr<ProgramWindow> open() {
    testing::write_fake_models(home_.path(), model_.url("/v1"), Protocol::ChatCompletions);
    auto window = start(home_.path());
    if (window && !window->wait_for_log(kInitialized)) {
      ADD_FAILURE() << "the agent was not initialised\n" << window->log();
      return nullptr;
    }
    return window;
  }

  fs::path shoot(ProgramWindow& window, const std::string& name) { return ProgramWindowTest::shoot(window, home_.path(), name); }

  // Ctrl+`digit` brings a work tab forward; its list is read from the program.
  static void show_tab(ProgramWindow& window, const std::string& digit) {
    ASSERT_TRUE(window.redraw_after([&] { return window.keys({"ctrl+" + digit}).has_value(); })) << "tab " << digit;
  }

  std::vector<std::string> asked() const {
    std::vector<std::string> bodies;
    for (const auto& request : model_.requests()) bodies.push_back(request.body);
    return bodies;
  }

  // The session files that hold `text`.
  std::vector<fs::path> sessions_holding(const std::string& text) const {
    std::vector<fs::path> found;
    const fs::path sessions = home_.path() / ".dazeruvuv" / "agent" / "default" / "sessions";
    if (!fs::exists(sessions)) return found;
    for (const auto& file : fs::recursive_directory_iterator(sessions)) {
      if (file.path().extension() != ".jsonl") continue;
      if (testing::read_file(file.path()).find(text) != std::string::npos) found.push_back(file.path());
    }
    return found;
  }

  testing::TempDir home_;
  testing::FakeHttpServer model_;
};

TEST_F(SkillsTasksWindowTest, ANewSkillIsWrittenAndRunsWithARequestInTheChat) {
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"Here are the release notes."}}));
  auto window = open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->click(kChatX, kChatY));
  show_tab(*window, "5");
  ASSERT_TRUE(window->click(kNewSkillX, kToolbarY));
  ASSERT_TRUE(wait_for_dialogs(*window, 1));
  ASSERT_TRUE(window->type("Release notes"));
  // The location: "All my projects", picked by its first letter.
  ASSERT_TRUE(window->keys({"Tab"}));
  ASSERT_TRUE(window->type("A"));
  shoot(*window, "skills-1-new-skill-dialog");
  ASSERT_TRUE(window->keys({"ctrl+s"}));
  const fs::path file = home_.path() / ".dazeruvuv" / "agent" / "skills" / "release-notes" / "SKILL.md";
  ASSERT_TRUE(window->wait_for_file(file, "---\nname: Release notes\n")) << window->log();
  const std::string content = testing::read_file(file);
  EXPECT_EQ(content.rfind("---\nname: Release notes\n", 0), 0U) << content;
  // The dialog closes and the editor shows the new file.
  ASSERT_TRUE(wait_for_dialogs(*window, 0));
  shoot(*window, "skills-2-opened-in-editor");

  show_tab(*window, "5");
  ASSERT_TRUE(click_and_wait(*window, kFirstRowX, kFirstRowY));
  ASSERT_TRUE(window->keys({"Return"}));
  ASSERT_TRUE(window->type("cover the last week"));
  shoot(*window, "skills-3-request");
  const std::size_t before = model_.requests().size();
  ASSERT_TRUE(window->keys({"ctrl+Return"}));
  ASSERT_TRUE(model_.wait_for_requests(before + 1, 30s)) << window->log();
  const std::string asked_for = asked().back();
  EXPECT_NE(asked_for.find("Write your skill instructions here."), std::string::npos) << asked_for;
  EXPECT_NE(asked_for.find("User request: cover the last week"), std::string::npos) << asked_for;
  ASSERT_TRUE(window->wait_for_log(kReplyEnded, 30s)) << window->log();
  shoot(*window, "skills-4-answered");
}

TEST_F(SkillsTasksWindowTest, ADueTaskRunsAtStartInItsOwnSession) {
  const nlohmann::json due = {
      {"id", "2b7c0c3e-58f4-4e7e-9d0a-6b1f7a9c2d11"}, {"name", "Nightly check"}, {"description", ""},
      {"cronExpression", "*/5 * * * *"}, {"enabled", true}, {"actionType", "message"}, {"skillName", nullptr},
      {"skillArgs", nullptr}, {"message", "Check the overnight build."}, {"createdAt", "2026-01-01T00:00:00.000Z"},
      {"lastRunAt", nullptr}, {"nextRunAt", "2026-01-02T03:05:00.000Z"}};
  home_.write(".dazeruvuv/agent/default/tasks.json", nlohmann::json::array({due}).dump(2));
  model_.enqueue(testing::streamed_reply(Protocol::ChatCompletions, {.text = {"The build is green."}}));
  auto window = open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(model_.wait_for_requests(1, 60s)) << window->log();
  EXPECT_NE(asked().back().find("Check the overnight build."), std::string::npos);
  shoot(*window, "tasks-1-started-notice");
  ASSERT_TRUE(window->wait_for_log(kTaskDone, 30s)) << window->log();
  ASSERT_TRUE(window->click(kChatX, kChatY));
  show_tab(*window, "6");
  shoot(*window, "tasks-2-completed-row");

  const auto saved = nlohmann::json::parse(testing::read_file(home_.path() / ".dazeruvuv/agent/default/tasks.json"));
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_TRUE(saved[0]["lastRunAt"].is_string());
  ASSERT_TRUE(saved[0]["nextRunAt"].is_string());
  EXPECT_GT(saved[0]["nextRunAt"].get<std::string>(), saved[0]["lastRunAt"].get<std::string>());
  EXPECT_EQ(saved[0]["message"], "Check the overnight build.");
  // One session, the task's, holds the message; the chat ran nothing.
  EXPECT_EQ(sessions_holding("Check the overnight build.").size(), 1U);
  EXPECT_EQ(window->log().find(kRunStarted), std::string::npos);
  EXPECT_EQ(model_.requests().size(), 1U);
}

}  // namespace
}  // namespace vorl::app
