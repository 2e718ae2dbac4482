// get_status: the reply before initialisation, the context figures of the
// open session against each window, and polls that do not wait behind a
// long holder of the session manager or the settings.
#include "app/commands/chat/status.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/session/manager.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "core/session/tree_test_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

using core::session::ContextStats;
using core::session::SessionEntry;
using namespace core::session::fixtures;
using namespace std::chrono_literals;

// Checks the status poll on AppState objects local to each test, with sessions built in memory by
// manager_with and opened over a temporary directory. The first tests compare the reply text, the
// figures and the trace lines with fixed values. The last one holds a lock from a second thread
// while the test thread polls, and relies on the same LastContextStats being passed to each poll
// so that the earlier figures can come back.
std::string status_text(const AppState& state, LastContextStats& last) {
  return value_text(*get_status(state, last));
}

class StatusTest : public ::testing::Test {
 protected:
  // An open session holding `entries` with `leaf` as its current leaf.
  std::shared_ptr<core::session::SessionManager> manager_with(std::vector<SessionEntry> entries,
                                                              std::optional<std::string> leaf,
                                                              std::optional<std::uint32_t> window) {
    core::session::ManagerOptions options;
    options.sessions_dir = sessions_.path();
    std::shared_ptr<core::session::SessionManager> manager = std::move(*core::session::create_session_manager(options));
    {
      // Entries and leaf are replaced under one write lock, whose scope ends before the model is
      // set below.
      auto open = manager->write();
      open->tree.entries = map_of(std::move(entries));
      open->tree.current_leaf_id = std::move(leaf);
    }
    // Without a window the manager gets no model, which is how the cases reach the fallback from
    // the settings.
    if (window) {
      llm::Model model;
      model.context_window = *window;
      manager->set_summary_model(model, std::nullopt);
    }
    return manager;
  }

  vorl::testing::TempDir sessions_;
};

TEST_F(StatusTest, BeforeInitializeTheReplyIsTheInitialObject) {
  const AppState state;
  LastContextStats last;
  // Compared as text, so the order of the keys and the nulls for unset fields are part of what is
  // checked.
  EXPECT_EQ(status_text(state, last),
            R"({"provider":null,"model":null,"api_type":null,"tool_mode":"build","is_streaming":false,)"
            R"("current_operation":"Idle","status":"Ready","context_stats":null,"debug_info":""})");
  *state.settings->lock() = core::config::default_settings();
  // Loaded settings alone give a window but nothing to measure, so there are still no figures.
  EXPECT_EQ(read_agent_status(state, last).context_stats, std::nullopt) << "no session manager";
}

TEST_F(StatusTest, TheFiguresMeasureTheLeafPathAgainstTheWindow) {
  struct Case {
    const char* name;
    std::vector<SessionEntry> entries;
    // None means the session has no current leaf: the path is empty and counts 0 tokens even
    // though an entry exists.
    std::optional<std::string> leaf;
    // None: no model is set on the manager. This differs from 0, which is a model with a window of
    // 0.
    std::optional<std::uint32_t> model_window;
    std::optional<std::uint32_t> settings_window;  // none: settings not loaded
    std::uint64_t current;
    std::uint64_t max;
    float percentage;
  };
  // A label entry counts 50 tokens, and text counts a quarter of its bytes, rounded down: 8 bytes
  // give 2, so label and message make 52, or 5.2 percent of 1000. Blocks are joined before
  // dividing: 3 and 2 bytes make 5 and give 1, where apart they would give 0. A window of 0 gives
  // 0 percent instead of a division by zero, and 50 of 40 gives 125, as the figure is not capped.
  // A parent that cannot be found makes the whole path count 0.
  const std::vector<Case> cases = {
      {"fresh session", {label_entry("r", nullptr)}, std::nullopt, 128000, 1000, 0, 128000, 0},
      {"model change and 8 bytes", {label_entry("m", nullptr), user_entry("u", "m", 0, "12345678")}, "u", 1000,
       std::nullopt, 52, 1000, 5.2f},
      {"7 bytes", {user_entry("u", nullptr, 0, "1234567")}, "u", 1000, std::nullopt, 1, 1000, 0.1f},
      {"3 and 2 bytes joined", {assistant_entry("a", nullptr, 0, {text_block("abc"), text_block("de")})}, "a", 1000,
       std::nullopt, 1, 1000, 0.1f},
      {"window 0", {label_entry("m", nullptr)}, "m", 0, 1000, 50, 0, 0},
      {"above the window", {label_entry("m", nullptr)}, "m", 40, std::nullopt, 50, 40, 125},
      {"no model: the settings' window", {label_entry("m", nullptr)}, "m", std::nullopt, 2000, 50, 2000, 2.5f},
      {"no model, no settings", {label_entry("m", nullptr)}, "m", std::nullopt, std::nullopt, 50, 64000,
       50.0f / 64000.0f * 100.0f},
      {"a broken path", {user_entry("u", "gone", 0, "1234567")}, "u", 1000, std::nullopt, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    const AppState state;
    *state.session_manager->lock() = manager_with(c.entries, c.leaf, c.model_window);
    if (c.settings_window) {
      core::config::Settings settings;
      settings.default_context_tokens = *c.settings_window;
      *state.settings->lock() = settings;
    }
    // New for each case, so no figures can carry over from the case before.
    LastContextStats last;
    const auto stats = read_agent_status(state, last).context_stats;
    // Stops the test here, since the lines below dereference the figures.
    ASSERT_TRUE(stats) << c.name;
    EXPECT_EQ(stats->current_tokens, c.current) << c.name;
    EXPECT_EQ(stats->max_tokens, c.max) << c.name;
    EXPECT_FLOAT_EQ(stats->percentage, c.percentage) << c.name;
  }
}

TEST_F(StatusTest, TraceLinesNameEachEntryOfThePathFromTheRoot) {
  const AppState state;
  *state.session_manager->lock() =
      manager_with({compaction_entry("c0123456789", nullptr, "s", 0), label_entry("m", "c0123456789"),
                    user_entry("u", "m", 0, "12345678")},
                   "u", 1000);
  LastContextStats last;
  {
    // At info level the logger refuses trace lines, so the path is not even looked up. The capture
    // ends with this block, before the next one is set up.
    vorl::llm::providers::test::LogCapture log("vorl_agent_lib::commands::status", spdlog::level::info);
    (void)read_agent_status(state, last);
    EXPECT_TRUE(log.lines().empty()) << "built only when trace lines are wanted";
  }
  vorl::llm::providers::test::LogCapture log("vorl_agent_lib::commands::status");
  (void)read_agent_status(state, last);
  // Root first, leaf last. The long id is cut to its first 8 characters, and the label entry shows
  // as Other.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Status] Path[0]: c0123456 (Compaction)",
                                                   "[Status] Path[1]: m (Other)", "[Status] Path[2]: u (Message)"}));
}

TEST_F(StatusTest, APollAnswersTheEarlierFiguresWhileTheSessionOrSettingsAreHeld) {
  const AppState state;
  *state.settings->lock() = core::config::default_settings();
  *state.session_manager->lock() = manager_with({label_entry("m", nullptr)}, "m", 1000);
  state.run->lock()->status = "Active";
  LastContextStats last;
  // This first poll finds both locks free and fills `last`; the polls below depend on it.
  const ContextStats earlier = *read_agent_status(state, last).context_stats;
  EXPECT_EQ(earlier.current_tokens, 50u);

  std::atomic<bool> held = false;
  std::thread holder([&] {
    // An end-of-run summary: the field held for long, the tree changed meanwhile.
    auto manager = state.session_manager->lock();
    // The new label is a child of the old leaf, so the true count is now 100 while the kept
    // figures still say 50.
    core::session::add_entry_as_leaf((*manager)->write()->tree, label_entry("n", "m"));
    // Set only once the lock is held and the tree changed, so the polling thread cannot start too
    // early.
    held = true;
    std::this_thread::sleep_for(3s);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  // Even at the limit of 200 ms a poll plus the 100 ms pause, five rounds take 1.5 s, well inside
  // the 3 s the lock is held.
  for (int poll = 0; poll < 5; ++poll) {
    const auto start = std::chrono::steady_clock::now();
    const auto status = read_agent_status(state, last);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << poll;
    EXPECT_EQ(status.context_stats, earlier) << poll;
    // The plain fields are still read live while the figures are old ones.
    EXPECT_EQ(status.status, "Active");
    std::this_thread::sleep_for(100ms);
  }
  holder.join();
  // With the manager free again the poll measures anew: two labels at 50 each.
  EXPECT_EQ(read_agent_status(state, last).context_stats->current_tokens, 100u);

  // The settings held the same way, from another thread: the poll only tries their lock.
  held = false;
  std::thread settings_holder([&] {
    auto settings = state.settings->lock();
    held = true;
    std::this_thread::sleep_for(500ms);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  // The manager's lock is free this time, so it is the second try, on the settings, that fails and
  // brings back the 100 measured above.
  EXPECT_EQ(read_agent_status(state, last).context_stats->current_tokens, 100u);
  // A store no poll has filled: with the settings still held there is nothing earlier to answer,
  // so the figures are empty.
  LastContextStats none_yet;
  EXPECT_EQ(read_agent_status(state, none_yet).context_stats, std::nullopt);
  settings_holder.join();
}

}  // namespace
}  // namespace vorl::app::commands
