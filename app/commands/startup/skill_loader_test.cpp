// The start-up skill loader: the manager is stored, and only enabled
// auto-inject skills that allow model invocation reach the system prompt.
#include "app/commands/startup/skill_loader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent/agent.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using llm::providers::test::LogCapture;

// Runs the loader on skill files in temporary directories and checks the manager field, the
// agent's prompt and the log. The fixture supplies the files, an agent with this base prompt and a
// locator aimed at the temporary directories. Its tests call load_skill_manager directly, so the
// results are final when the call returns. The last test goes through the initialize command
// instead, where loading runs in the background, and so has to poll.
constexpr std::string_view kPrompt = "Base prompt";

using vorl::testing::write_file;

// Of the three skills, one qualifies, one has auto_inject but refuses model invocation, and one
// has no auto_inject, so either rule has a file that tests it. They also cover both layouts: a
// directory with SKILL.md and a plain .md file.
class SkillLoader : public ::testing::Test {
 protected:
  SkillLoader() {
    write_file(skills_ / "inject" / "SKILL.md",
          "---\nname: Inject\ndescription: Injected\nauto_inject: true\n---\n");
    write_file(skills_ / "disabled.md",
          "---\nname: Disabled\ndescription: d\nauto_inject: true\ndisable-model-invocation: true\n---\n");
    write_file(skills_ / "manual.md", "---\nname: Manual\ndescription: d\n---\n");
    agent::AgentState state;
    state.system_prompt = kPrompt;
    *agent_->lock() = std::make_shared<agent::Agent>(std::move(state));
  }

  // The lambdas capture the fixture, so a locator made here must not outlive it.
  core::skills::SkillLocator locator() const {
    return {.home_dir = [this] { return std::optional(home_.path()); },
            .current_dir = [this] { return std::optional(work_.path()); }};
  }
  // Reads through the handle without a null check, relying on the constructor having stored an
  // agent.
  std::string prompt() const { return (*agent_->lock())->system_prompt(); }

  testing::TempDir home_;
  testing::TempDir work_;
  // Built from home_, and members are initialised in declaration order, so this must stay below
  // it.
  fs::path skills_ = home_.path() / ".dazeruvuv" / "agent" / "skills";
  Field<std::shared_ptr<agent::Agent>> agent_ = make_field<std::shared_ptr<agent::Agent>>();
  Field<std::shared_ptr<core::skills::SkillManager>> manager_ =
      make_field<std::shared_ptr<core::skills::SkillManager>>();
};

TEST_F(SkillLoader, InjectsOnlyTheEnabledAutoInjectSkills) {
  struct Case {
    std::vector<std::string> enabled;
    bool injected;
  };
  // Beyond the plain match, the cases cover a repeated name next to a skill without auto_inject, a
  // name differing only in case, enabled skills that do not qualify, and an empty list.
  const Case cases[] = {
      {{"Inject"}, true},
      {{"Manual", "Inject", "Inject"}, true},
      {{"inject"}, false},
      {{"Disabled", "Manual"}, false},
      {{}, false},
  };
  // The cases share one fixture, so the prompt and the manager are reset each time; otherwise the
  // block added by the first case would still be there in the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.enabled));
    (*agent_->lock())->set_system_prompt(std::string(kPrompt));
    *manager_->lock() = nullptr;
    const LogCapture log("vorl_agent_lib::commands");

    load_skill_manager(c.enabled, agent_, manager_, locator());

    ASSERT_NE(*manager_->lock(), nullptr);
    // The enabled list does not filter loading: the manager holds all three skills in every case,
    // even when the list is empty.
    EXPECT_EQ((*manager_->lock())->skills().size(), 3u);
    // This line is logged for a listed skill whether or not it is enabled, but an empty list
    // returns before the injection step and so logs none.
    EXPECT_EQ(log.contains("Skill 'Disabled' - auto_inject: true, disable_model_invocation: true"),
              !c.enabled.empty());
    if (!c.injected) {
      EXPECT_EQ(prompt(), kPrompt);
      // A length of 0 shows that the block was built and came out empty. The empty list never gets
      // that far, so the line must be missing there.
      EXPECT_EQ(log.contains("Skills prompt length: 0"), !c.enabled.empty());
      continue;
    }
    // The block starts with a line break of its own after the joining one.
    EXPECT_TRUE(prompt().starts_with("Base prompt\n\nThe following skills")) << prompt();
    EXPECT_NE(prompt().find("<skill name=\"Inject\">"), std::string::npos);
    EXPECT_EQ(prompt().find("Disabled"), std::string::npos);
    EXPECT_TRUE(log.contains("Loaded auto-inject skills into system prompt"));
  }
}

TEST_F(SkillLoader, LogsTheNamesItFoundAndEnabled) {
  // Clears the fixture's three skills so that the logged list holds exactly one name.
  fs::remove_all(skills_);
  // The name contains quotation marks, which the log must escape again inside its quoted list.
  write_file(skills_ / "a.md", "---\nname: \"say \\\"hi\\\"\"\ndescription: d\n---\n");
  const LogCapture log("vorl_agent_lib::commands");
  load_skill_manager({"x", "y"}, agent_, manager_, locator());
  EXPECT_TRUE(log.contains("Loading skill manager in background..."));
  EXPECT_TRUE(log.contains(R"(, skills: ["say \"hi\""])"));
  EXPECT_TRUE(log.contains(R"(Enabled skills from settings: ["x", "y"])"));
}

TEST_F(SkillLoader, AFailedLoadLeavesTheFieldEmpty) {
  const LogCapture log("vorl_agent_lib::commands");
  // A home lookup without a result makes the creation fail. The current_dir reader comes from a
  // temporary locator but stays usable, because its lambda captures the fixture and not that
  // locator.
  load_skill_manager({"Inject"}, agent_, manager_,
                     {.home_dir = [] { return std::optional<fs::path>(); }, .current_dir = locator().current_dir});
  EXPECT_EQ(*manager_->lock(), nullptr);
  EXPECT_EQ(prompt(), kPrompt);
  EXPECT_TRUE(log.contains("Failed to create skill manager: Could not find home directory"));
}

TEST(SkillLoaderAtStartUp, InitializeStartsItWithTheSettingsList) {
  testing::FakeHome home;
  testing::FreshAppState fresh;
  const fs::path agent_dir = home.path() / ".dazeruvuv" / "agent";
  write_file(agent_dir / "settings.json", R"({"skills": ["Inject"]})");
  write_file(agent_dir / "skills" / "inject.md", "---\nname: Inject\ndescription: d\nauto_inject: true\n---\n");
  testing::CommandHarness harness;
  ASSERT_EQ(testing::reply_json(harness.call("initialize")), nlohmann::json());

  // The deadline bounds the polling, so a load that never injects the block fails the expectation
  // below after about ten seconds instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::shared_ptr<agent::Agent> agent = *app_state().agent->lock();
  ASSERT_NE(agent, nullptr);
  while (agent->system_prompt().find("<skill name=\"Inject\">") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(agent->system_prompt().find("<skill name=\"Inject\">"), std::string::npos);
  // Needs no waiting of its own: the loader stores the manager before it changes the prompt, so a
  // visible block means that the field was already filled.
  EXPECT_NE(*app_state().skill_manager->lock(), nullptr);
}

}  // namespace
}  // namespace vorl::app::commands
