// initialize through the program's commands in a fake home: the backend it
// builds (model from the catalogue, prompt, memory, tools), the status it
// leaves, a prompt that reaches the model service, the bad-input cases, and
// a failed run that is retried.
#include "app/commands/startup/initialize.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "app/prompts.hpp"
#include "base/utf8.hpp"
#include "core/config/memory.hpp"
#include "core/config/paths.hpp"
#include "core/session/manager.hpp"
#include "llm/providers/log_capture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::llm::providers::test::LogCapture;
using vorl::testing::reply_json;
using vorl::testing::reply_text;

// The catalogue holds this variable's name and the environment holds the key, so each test
// controls the key through setenv and unsetenv.
constexpr const char* kKeyVariable = "VORL_INIT_TEST_KEY";
constexpr const char* kCommandsLog = "vorl_agent_lib::commands";

using vorl::testing::write_file;

// "as-set" matches none of the catalogue's API types used here, so when get_status shows it, the
// value must have come from the settings and not from the model's entry.
std::string settings_text(const std::string& language = "en", const std::string& model = "m1") {
  return json{{"active_provider", "local"}, {"active_model", model}, {"active_api_type", "as-set"},
              {"language", language}}
      .dump();
}

// One provider "local" with the model "m1": prices 3 and 15 per million, a window of 1000.
std::string catalogue_text(const std::string& api_type, const std::string& base_url = "https://models.invalid/v1",
                           json user_agent = nullptr) {
  // nlohmann::json turns a braced list into an object only if each element is a pair led by a
  // string. `{"text"}` here and `{model}` below therefore become arrays of one element.
  json model = {{"id", "m1"},
                {"name", "Model One"},
                {"base_url", base_url},
                {"api_key_env", kKeyVariable},
                {"api_type", api_type},
                {"reasoning", false},
                {"vision", false},
                {"input", {"text"}},
                {"cost", {{"input", 3}, {"output", 15}, {"cache_read", 0.3}, {"cache_write", 0}}},
                {"context_window", 1000},
                {"max_tokens", 100}};
  return json{{"providers", {{"local", {{"user_agent", user_agent}, {"models", {model}}}}}}}.dump(2);
}

std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

// The shared_ptr is copied out and the field's lock goes at the end of the statement, so callers
// can use the agent without blocking the commands. The result is null until a build has got as far
// as storing an agent.
std::shared_ptr<agent::Agent> current_agent() { return *app_state().agent->lock(); }

std::vector<std::string> tool_names(const agent::Agent& agent) {
  std::vector<std::string> names;
  for (const auto& tool : agent.state_snapshot().tools) names.push_back(tool->name());
  return names;
}

// One row of the table: the files and the key a run starts from, then what it must leave. The
// defaults describe a run that finds the model "m1", so a row names just what differs from that.
struct StartCase {
  const char* name;
  std::string settings = {};                         // settings.json; empty: none
  std::string catalogue = catalogue_text("openai");  // models.json
  std::string memory = {};                           // MEMORY.md; empty: none
  std::string key = "sk-test";                       // the key variable; empty: unset
  // What the run leaves.
  llm::Api api = llm::Api::OpenAiCompletions;
  std::string model_id = "m1";
  // Kept apart from `model_id` because the two have different sources: the status repeats the
  // settings, while the agent's model needs a catalogue entry. With "m2" in the settings the
  // status says "m2" and the agent keeps its default "gpt-4o".
  std::optional<std::string> status_model = "m1";
  bool chinese = false;
  std::string identity = "default";
  bool memory_block = false;  // the prompt ends with MEMORY.md's block
  std::vector<std::string> logged = {};
};

TEST(InitializeCases, ModelKindLanguageMemoryAndSettingsFollowTheFiles) {
  // Valid JSON whose token count is a string. The settings as a whole fall back to defaults, so
  // the provider and model are lost too, yet the identity "work" is still picked up.
  const std::string wrong_record =
      R"({"current_identity":"work","active_provider":"local","active_model":"m1","default_context_tokens":"many"})";
  // Several rows fix exact matching: "zh" selects the Chinese prompt while "ZH" and "zh-CN" do
  // not, and "anthropic-compat" alone is treated as chat completions. In the memory row the 42
  // counts the text load_memory_context returns, 39 bytes more than the "abc" in the file.
  const std::vector<StartCase> cases = {
      {.name = "chat completions", .settings = settings_text()},
      {.name = "deepseek", .settings = settings_text(), .catalogue = catalogue_text("deepseek"),
       .api = llm::Api::DeepSeekChat},
      {.name = "anthropic compat messages", .settings = settings_text(),
       .catalogue = catalogue_text("anthropic-compat-messages"), .api = llm::Api::AnthropicCompatMessages},
      {.name = "anthropic-compat alone", .settings = settings_text(), .catalogue = catalogue_text("anthropic-compat")},
      {.name = "zh", .settings = settings_text("zh"), .chinese = true},
      {.name = "ZH", .settings = settings_text("ZH")},
      {.name = "zh-CN", .settings = settings_text("zh-CN")},
      {.name = "three bytes of memory", .settings = settings_text(), .memory = "abc", .memory_block = true,
       .logged = {"Loaded memory content (42 chars) into agent's system prompt"}},
      {.name = "memory of white space", .settings = settings_text(), .memory = " \n\t ",
       .logged = {"No memory content to load"}},
      {.name = "key variable unset", .settings = settings_text(), .key = "",
       .logged = {"API key environment variable 'VORL_INIT_TEST_KEY' is empty"}},
      {.name = "no settings file", .model_id = "gpt-4o", .status_model = std::nullopt},
      {.name = "settings not JSON", .settings = "{not json", .model_id = "gpt-4o", .status_model = std::nullopt,
       .logged = {"Failed to load settings, using defaults: Serialization error: "}},
      {.name = "settings not a settings record", .settings = wrong_record, .model_id = "gpt-4o",
       .status_model = std::nullopt, .identity = "work",
       .logged = {"Failed to load settings, using defaults: Serialization error: "}},
      {.name = "model not in the catalogue", .settings = settings_text("en", "m2"), .model_id = "gpt-4o",
       .status_model = "m2", .logged = {"Configuring model: m2 from provider: local"}},
      {.name = "catalogue not JSON", .settings = settings_text(), .catalogue = "{broken", .model_id = "gpt-4o",
       .logged = {"Failed to load models config: Serialization error: ", "Models config loaded: 0 providers"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own home and state. A state kept from the row before would already count
    // as initialised, and initialize would skip the build. The config paths are asked for inside
    // the loop because the home changes with each row.
    vorl::testing::FakeHome home;
    vorl::testing::FreshAppState fresh;
    if (!c.settings.empty()) write_file(core::config::settings_path(), c.settings);
    write_file(core::config::models_config_path(), c.catalogue);
    if (!c.memory.empty()) write_file(core::config::memory_file_path(), c.memory);
    // An empty `key` removes the variable instead of setting it to "", and it also clears what an
    // earlier row had set.
    if (c.key.empty()) unsetenv(kKeyVariable);
    else setenv(kKeyVariable, c.key.c_str(), 1);
    // Capturing starts before the command, as the expected lines are written while initialize
    // runs.
    LogCapture log(kCommandsLog);
    {
      // The harness lives just for this block, so it is gone before the log and the state are
      // examined.
      vorl::testing::CommandHarness commands;
      ASSERT_EQ(reply_json(commands.call("initialize")), json());
    }
    // Some expected texts stop after "Serialization error: ", so they match part of a line and
    // leave the parser's own wording open.
    for (const std::string& line : c.logged) EXPECT_TRUE(log.contains(line)) << line;
    // The key's value must not appear in any captured line, whichever path the row took through
    // the set-up.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("sk-test"), std::string::npos) << line;

    auto agent = current_agent();
    ASSERT_NE(agent, nullptr);
    const llm::Model model = agent->state_snapshot().model;
    EXPECT_EQ(model.id, c.model_id);
    // Rows that fall back to the default model skip these two checks, since the API kind and the
    // Authorization header come from the catalogue entry.
    if (c.model_id == "m1") {
      EXPECT_EQ(model.api, c.api);
      // With the variable unset the header is still present and reads "Bearer " with nothing after
      // it.
      EXPECT_EQ(model.headers->at("Authorization"), "Bearer " + c.key);
    }
    EXPECT_EQ(*app_state().model->lock(), c.status_model);
    EXPECT_EQ(*app_state().identity->lock(), c.identity);
    // The catalogue is compared byte for byte, which matters most for the "{broken" row: a failed
    // load must not overwrite the user's file with an empty one.
    EXPECT_EQ(vorl::testing::read_file(core::config::models_config_path()), c.catalogue) << "left as it was";

    const std::string memory_file = path_text(core::config::memory_file_path());
    const std::string memory_dir = path_text(core::config::memory_dir());
    std::string expected = initial_build_prompt(c.chinese, memory_file, memory_dir);
    // `expected` comes from the same function the program uses, so comparing the prompts alone
    // would not notice a change in its text. The fixed size and the opening words do: 623 bytes in
    // English or 627 in Chinese, plus the lengths of the two paths.
    EXPECT_EQ(expected.size(), (c.chinese ? 627u : 623u) + memory_file.size() + memory_dir.size());
    EXPECT_TRUE(expected.starts_with(c.chinese ? "\n你现在处于构建模式" : "\nYou are now in BUILD mode"));
    // The block goes last, because initialize builds the agent with the plain prompt first and
    // appends the memory afterwards.
    if (c.memory_block) expected += memory_prompt_block(core::config::load_memory_context());
    EXPECT_EQ(agent->system_prompt(), expected);
  }
  unsetenv(kKeyVariable);
  // The exact shape is checked here once, since the loop builds its expected block with the same
  // function.
  EXPECT_EQ(memory_prompt_block("abc"), "\n\n# Memory from Previous Sessions\n\nabc\n\n---\n");
}

class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv(kKeyVariable, "sk-test", 1); }
  // The C library does not allow the environment to be changed while another thread reads it, so
  // background tasks must have ended before the variable is removed.
  void TearDown() override {
    commands_.wait_idle();  // the skill loader reads the environment
    unsetenv(kKeyVariable);
  }

  // Members are destroyed in reverse order, so the harness goes first, while the state and the
  // fake home its commands used still exist.
  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness commands_;
};

TEST_F(InitializeTest, TheBackendServesAPromptThroughTheCatalogueModel) {
  vorl::testing::FakeHttpServer server;
  write_file(core::config::settings_path(), settings_text());
  // The provider's base URL points at the local server, so the request the agent sends later can
  // be inspected. This catalogue also sets a user agent, unlike those in the table.
  write_file(core::config::models_config_path(), catalogue_text("openai", server.url("/v1"), "VorlTest/2.0"));
  LogCapture tool_log("vorl_ai_core::tools::tool_sets");
  ASSERT_EQ(reply_json(commands_.call("initialize")), json());
  // The text combines several sources: provider, model and API type from the settings, "build"
  // from the end of the build, and the maximum of 1000 from the catalogue's context window.
  EXPECT_EQ(reply_text(commands_.call("get_status")),
            R"({"provider":"local","model":"m1","api_type":"as-set","tool_mode":"build","is_streaming":false,)"
            R"("current_operation":"Idle","status":"Ready",)"
            R"("context_stats":{"current_tokens":0,"max_tokens":1000,"percentage":0.0},"debug_info":""})");

  auto agent = current_agent();
  ASSERT_NE(agent, nullptr);
  const llm::Model model = agent->state_snapshot().model;
  // Catalogue prices are per million tokens and the model keeps them per token: 3 / 1,000,000 is
  // 3e-6 and 15 / 1,000,000 is 1.5e-5.
  EXPECT_DOUBLE_EQ(model.cost.input, 3e-6);
  EXPECT_DOUBLE_EQ(model.cost.output, 1.5e-5);
  auto manager = *app_state().session_manager->lock();
  ASSERT_NE(manager, nullptr);
  // The session manager receives its own copy of the model and key, for summaries, and it must
  // match the model the agent uses.
  EXPECT_EQ(manager->model(), model);
  EXPECT_EQ(manager->api_key(), "sk-test");
  // The persistent shell, which the "bash" tool runs in.
  EXPECT_NE(*app_state().shell_session->lock(), nullptr);
  // The tools that have a factory, in the start-up order; never the one-shot command tool.
  EXPECT_EQ(tool_names(*agent), (std::vector<std::string>{"read", "edit", "write", "browser", "wiki", "editor",
                                                         "code_analyzer", "bash"}));
  EXPECT_FALSE(tool_log.contains("Tool not available: "));

  // The reply streams a piece of text, then a finish with the token usage. A million prompt tokens
  // and no completion tokens make the expected cost easy to work out.
  server.route("/v1/chat/completions",
               vorl::testing::Reply::stream({vorl::testing::sse_text(
                   {R"({"choices":[{"index":0,"delta":{"content":"Hello."}}]})",
                    R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],)"
                    R"("usage":{"prompt_tokens":1000000,"completion_tokens":0}})",
                    "[DONE]"})}));
  // Subscribed before the prompt is sent, so that the events of the run are there to be read once
  // prompt_with_cancel has returned.
  agent::EventSubscription events = agent->events().subscribe();
  llm::Message prompt;
  prompt.content.emplace_back(llm::ContentBlock::Text{"Hi", std::nullopt});
  auto answer = agent->prompt_with_cancel(prompt);
  ASSERT_TRUE(answer) << agent::fmt_agent_error(answer.error());
  std::optional<llm::Usage> usage;
  // Reads events until the agent's end, keeping the usage of the last finished turn. If nothing
  // arrives for five seconds the loop ends as well, so a missing end event cannot hang the test.
  while (auto event = events.recv_for(std::chrono::seconds(5))) {
    if (const auto* end = event->get_if<agent::AgentEvent::TurnEnd>()) usage = end->message.usage;
    if (event->get_if<agent::AgentEvent::AgentEnd>()) break;
  }
  ASSERT_TRUE(usage);
  // 1,000,000 prompt tokens at 3e-6 each give 3.0, so the catalogue price is carried through to
  // the reported usage.
  EXPECT_DOUBLE_EQ(usage->cost.input, 3.0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  // Shows that the catalogue's user agent, set while the model was configured, reaches the
  // request.
  EXPECT_EQ(requests[0].header("User-Agent"), "VorlTest/2.0");
  EXPECT_NE(requests[0].body.find("You are now in BUILD mode"), std::string::npos);
}

TEST_F(InitializeTest, AFifoAtMemoryIsPassedOverNotWaitedOn) {
  write_file(core::config::settings_path(), settings_text());
  write_file(core::config::models_config_path(), catalogue_text("openai"));
  const fs::path memory = core::config::memory_file_path();
  fs::create_directories(memory.parent_path());
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does, so a plain read of the memory file would never return.
  ASSERT_EQ(::mkfifo(memory.c_str(), 0600), 0);
  // Started in the background, not called directly, so the test can give up after 20 seconds
  // instead of hanging with the command.
  auto answer = commands_.start("initialize");
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "initialize waited on the FIFO";
    ::close(::open(memory.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader see an end
    // The command must have finished before the test returns, because the fixture then tears down
    // the state and the home it is working in.
    answer.wait();
    return;
  }
  EXPECT_EQ(reply_json(answer.get()), json());
  ASSERT_NE(current_agent(), nullptr);
  // The agent exists but its prompt lacks the memory heading, so the FIFO was treated as having no
  // memory.
  EXPECT_EQ(current_agent()->system_prompt().find("# Memory from Previous Sessions"), std::string::npos);
}

TEST_F(InitializeTest, AFailedRunIsAnsweredUntilARunSucceeds) {
  // A file where the sessions folder goes: no session manager, even as root.
  const fs::path sessions = core::config::sessions_dir();
  write_file(sessions, "not a folder");
  // The second round shows that a failure is not remembered as a success: the build runs again and
  // meets the same obstacle.
  for (int call = 0; call < 2; ++call) {
    auto answer = commands_.call("initialize");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("IO error: ")) << answer.error();
    EXPECT_EQ(reply_json(commands_.call("get_status"))->at("context_stats"), json());
    // The session manager is created before the agent is stored, so a failure there leaves the
    // field null.
    EXPECT_EQ(current_agent(), nullptr);
  }
  // Removing the file takes the cause away, and the next call succeeds without a new state or
  // harness.
  fs::remove(sessions);
  LogCapture log(kCommandsLog);
  EXPECT_EQ(reply_json(commands_.call("initialize")), json());
  EXPECT_NE(current_agent(), nullptr);
  // This call answers null as well, but from the gate: the captured "Already initialized,
  // skipping" shows that no second build ran.
  EXPECT_EQ(reply_json(commands_.call("initialize")), json());
  EXPECT_TRUE(log.contains("Already initialized, skipping"));
  EXPECT_NE(reply_json(commands_.call("get_status"))->at("context_stats"), json());
  commands_.wait_idle();  // the skill loader logs through `log` until it ends
}

TEST_F(InitializeTest, CallsDuringARunWaitForItAndShareItsOutcome) {
  // The run is made to fail on purpose. After a success, a call that came too late to join would
  // also answer null without building; after a failure it would build again, and the count of runs
  // below would show it.
  write_file(core::config::sessions_dir(), "not a folder");
  LogCapture log(kCommandsLog);
  std::optional<std::future<CommandReply>> first;
  std::optional<std::future<CommandReply>> second;
  {
    // The run stops at its first store while the test holds the settings field.
    auto settings = app_state().settings->lock();
    // The barrier releases both threads together, so the two calls reach the gate close to each
    // other and either may become the one that runs.
    std::barrier start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      second = commands_.start("initialize");
    });
    start.arrive_and_wait();
    first = commands_.start("initialize");
    // `second` is assigned on the other thread, so the join must come before it is read.
    other.join();
    // The build logs this line before it stores the settings, so seeing it means a run is under
    // way and will stop at the held field. The deadline keeps the test from looping forever if no
    // run starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.contains("Initializing Vorl Agent...") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the other call reaches the gate
  }
  // Both answers are awaited after the block has released the settings field; waiting inside it
  // would deadlock, as the run needs that field to go on.
  const CommandReply a = first->get();
  const CommandReply b = second->get();
  ASSERT_FALSE(a);
  EXPECT_EQ(a, b);
  int runs = 0;
  // Whole lines are compared, so each start of the build counts once and a joined call adds
  // nothing.
  for (const std::string& line : log.lines()) runs += line == "Initializing Vorl Agent..." ? 1 : 0;
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vorl::app::commands
