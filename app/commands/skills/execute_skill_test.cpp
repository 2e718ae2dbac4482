// Running a skill by hand, end to end: the command through the dispatcher,
// the chat driver, and the model at a fake server. The skill's header opens
// an assistant message in the window, the skill's text becomes the user
// message, and the answer always comes back to the window.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/chat/feishu_reply.hpp"
#include "app/chat/intake.hpp"
#include "core/config/home.hpp"
#include "core/skills/skill_manager.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChatBackend;
using testing::HostRecord;

using vorl::testing::write_file;

// Uses the wall clock in milliseconds, so that its values can be compared with the number inside a
// skill message's id.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text of the last message of a model request, in either protocol.
std::string last_message_text(const std::string& body) {
  // Content comes either as one string or as an array of blocks. For blocks, only those of type
  // "text" are joined, so [{"type":"text","text":"a"},{"type":"text","text":"b"}] gives "ab".
  const json request = json::parse(body);
  const json& content = request.at("messages").back().at("content");
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  for (const auto& block : content) {
    if (block.value("type", "") == "text") text += block.at("text").get<std::string>();
  }
  return text;
}

// Header updates and model answers share this event, so the list also shows how the two were
// interleaved.
std::vector<std::string> updates(ChatBackend& backend) {
  std::vector<std::string> texts;
  for (const auto& payload : backend.host().events("message_update")) texts.push_back(payload["content"]);
  return texts;
}

// A backend whose skill manager holds "review" (a project skill) and
// "house-style" (auto-injected), loaded after start-up so nothing else
// replaces it.
class ExecuteSkill : public ::testing::TestWithParam<testing::Protocol> {
 protected:
  // Waits for start-up to finish before filling the slot. The two files cover both layouts, a
  // folder with SKILL.md and a single .md file.
  ExecuteSkill() {
    EXPECT_TRUE(backend_.wait_until_idle());
    write_file(project_.path() / ".dazeruvuv" / "skills" / "review" / "SKILL.md",
          "---\nname: review\ndescription: Reviews\ndisable-model-invocation: true\n---\nReview the diff.");
    write_file(project_.path() / ".dazeruvuv" / "skills" / "house-style.md",
          "---\nname: house-style\ndescription: Style\nauto_inject: true\n---\nWrite plainly.");
    const fs::path project = project_.path();
    // The lambda keeps its own copy of the project path, so the manager's idea of the current
    // folder does not depend on this constructor's local variable.
    auto manager = core::skills::create_skill_manager(
        {.home_dir = [] { return core::config::find_home_dir(); }, .current_dir = [project] { return project; }});
    // GoogleTest's ASSERT macros cannot be used in a constructor, so the check is an EXPECT and
    // the `if` below keeps a failed result from being dereferenced.
    EXPECT_TRUE(manager);
    if (manager) {
      *app_state().skill_manager->lock() = std::make_shared<core::skills::SkillManager>(std::move(*manager));
    }
  }

  // Goes through the dispatcher instead of calling the command's function, so argument errors
  // arrive worded as the page gets them.
  CommandReply execute(json args) { return backend_.commands().call("execute_skill", std::move(args)); }

  ChatBackend backend_{{.protocol = GetParam()}};
  testing::TempDir project_;
};

// Runs each TEST_P below once per protocol; the lambda gives the readable suffix of the test name.
INSTANTIATE_TEST_SUITE_P(BothProtocols, ExecuteSkill,
                         ::testing::Values(testing::Protocol::ChatCompletions, testing::Protocol::Messages),
                         [](const auto& info) {
                           return info.param == testing::Protocol::ChatCompletions ? "ChatCompletions" : "Messages";
                         });

TEST_P(ExecuteSkill, OnAnIdleAgentOpensTheHeaderThenRunsTheSkillText) {
  struct Case {
    const char* name;
    json args;
    std::string message;
  };
  // Missing, null and empty args leave the skill's text unchanged. Blank args count as given and
  // are not trimmed: two spaces after "User request: " make three in the expected message.
  const std::vector<Case> cases = {
      {"args missing", json::object(), "Review the diff."},
      {"args null", {{"args", nullptr}}, "Review the diff."},
      {"args empty", {{"args", ""}}, "Review the diff."},
      {"args blank", {{"args", "  "}}, "Review the diff.\n\nUser request:   "},
      {"args given", {{"args", "only src/"}}, "Review the diff.\n\nUser request: only src/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.host().clear();
    // Clearing the host does not clear the server's requests, so each case compares with the count
    // it started from.
    const std::size_t requests_before = backend_.server().requests().size();
    backend_.enqueue({.text = {"Looks fine."}});
    json args = c.args;
    args["skillName"] = "review";

    // The two clock readings enclose the call, so the stamp in the header's id must lie between
    // them, both ends included.
    const std::int64_t before = now_ms();
    EXPECT_EQ(testing::reply_json(execute(args)), json());
    const std::int64_t after = now_ms();
    ASSERT_TRUE(backend_.wait_until_idle());

    const std::vector<HostRecord> events = backend_.chat_events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0].name, "message_start");
    const std::string id = events[0].data.at("messageId");
    ASSERT_TRUE(id.starts_with("skill-")) << id;
    // "skill-" is six characters long, and the rest is the stamp.
    const std::int64_t stamp = std::stoll(id.substr(6));
    // Building the id again from the number proves that nothing follows the digits: std::stoll
    // would read "12x" as 12 without complaint.
    EXPECT_EQ(id, "skill-" + std::to_string(stamp));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(events[1].name, "message_update");
    EXPECT_EQ(events[1].data, (json{{"content", "**Skill: review**\n\n"}}));
    // The run's own assistant message follows under an id of its own.
    EXPECT_EQ(events[2].name, "message_start");
    EXPECT_NE(events[2].data.at("messageId"), id);
    EXPECT_EQ(updates(backend_), (std::vector<std::string>{"**Skill: review**\n\n", "Looks fine."}));

    const auto requests = backend_.server().requests();
    ASSERT_EQ(requests.size(), requests_before + 1);
    EXPECT_EQ(last_message_text(requests.back().body), c.message);
    const auto saved = ChatBackend::saved_messages();
    ASSERT_GE(saved.size(), 2u);
    // The answer is saved last, so the user message is the one before it.
    EXPECT_EQ(testing::text_of(saved[saved.size() - 2]), c.message);
  }
}

TEST_P(ExecuteSkill, DuringAFeishuRunIsQueuedForTheWindow) {
  std::vector<std::pair<std::string, std::string>> replies;
  std::mutex mutex;
  // The sender refers to this test's local variables, so it is removed again below before they go
  // out of scope.
  chat::set_feishu_reply_sender(
      [&](const std::string& chat, const std::string& text) -> std::expected<std::string, std::string> {
        // The reply may be sent from the thread started below, so the list is guarded here and
        // when it is read.
        std::lock_guard lock(mutex);
        replies.emplace_back(chat, text);
        return "msg";
      });
  // The pause between the two pieces keeps the Feishu run busy while the skill is called. The
  // second answer is for the queued skill.
  backend_.enqueue_stalled({.text = {"from ", "feishu"}}, 500ms);
  backend_.enqueue({.text = {"skill answer"}});
  std::thread feishu([&] {
    EXPECT_TRUE(chat::send_message_to_agent(backend_.commands().handle(), "hello", {}, chat::Origin::feishu("oc_1")));
  });
  // The first piece has arrived, so the run has begun and the skill call must find the agent busy.
  ASSERT_TRUE(backend_.wait_for_events("message_update"));

  // Answers at once, without waiting for the Feishu run.
  EXPECT_EQ(testing::reply_json(execute({{"skillName", "review"}, {"args", "now"}})), json());
  EXPECT_EQ(backend_.host().events("message_queued").size(), 1u);
  EXPECT_EQ(backend_.host().events("message_queued").at(0).at("queue_length"), 1);
  // "feishu" is not here yet, which shows that the call returned during the pause.
  EXPECT_EQ(updates(backend_), (std::vector<std::string>{"from ", "**Skill: review**\n\n"}));

  feishu.join();
  ASSERT_TRUE(backend_.wait_until_idle());
  chat::set_feishu_reply_sender(nullptr);
  // The skill was the only message waiting, so taking it leaves 0.
  EXPECT_EQ(backend_.host().events("queue_process"),
            (std::vector<json>{{{"source", "gui"}, {"content", "Review the diff.\n\nUser request: now"},
                                {"queue_remaining", 0}}}));
  // The header appears when the skill is called, between the two pieces of the running answer; the
  // skill's own answer comes only after that run.
  EXPECT_EQ(updates(backend_), (std::vector<std::string>{"from ", "**Skill: review**\n\n", "feishu", "skill answer"}));
  std::lock_guard lock(mutex);
  // Only the Feishu run's answer goes back to that chat, without the header that was shown in the
  // middle of it.
  EXPECT_EQ(replies, (std::vector<std::pair<std::string, std::string>>{{"oc_1", "from feishu"}}));
}

TEST_P(ExecuteSkill, WithTenWaitingShowsTheHeaderThenAnswersQueueFull) {
  // The long pause keeps m0 running while ten more messages fill the queue. Eleven answers are
  // prepared in all, one for m0 and one for each waiting message.
  backend_.enqueue_stalled({.text = {"first ", "answer"}}, 1000ms);
  for (int i = 1; i <= 10; ++i) backend_.enqueue({.text = {"answer " + std::to_string(i)}});
  // Started without waiting for its reply, which is collected at the end; a plain call could hold
  // the test here until the run was over.
  auto first = backend_.commands().start("send_gui_message", {{"message", "m0"}});
  ASSERT_TRUE(backend_.wait_for_events("message_update"));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(testing::reply_json(backend_.commands().call("send_gui_message", {{"message", "m" + std::to_string(i)}})),
              json());
  }

  // The header is sent before the message is offered to the queue, so a refusal still leaves the
  // two header events as the newest ones.
  EXPECT_EQ(execute({{"skillName", "review"}}), std::unexpected(std::string(chat::kQueueFull)));
  const std::vector<HostRecord> events = backend_.chat_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].name, "message_start");
  EXPECT_TRUE(events[events.size() - 2].data.at("messageId").get<std::string>().starts_with("skill-"));
  EXPECT_EQ(events.back().name, "message_update");
  EXPECT_EQ(events.back().data, (json{{"content", "**Skill: review**\n\n"}}));

  EXPECT_EQ(testing::reply_json(first.get()), json());
  ASSERT_TRUE(backend_.wait_until_idle());
  // With the queue drained, none of the messages taken from it is the skill's text, so the refused
  // call left nothing behind.
  for (const auto& taken : backend_.host().events("queue_process")) EXPECT_NE(taken.at("content"), "Review the diff.");
}

TEST_P(ExecuteSkill, RefusalsShowNothingAndQueueNothing) {
  struct Case {
    const char* name;
    json args;
    std::string error;
    bool without_manager = false;
  };
  // The case without a manager must stay last: it empties the shared slot, and nothing fills it
  // again for a later case.
  const std::vector<Case> cases = {
      {"unknown name", {{"skillName", "missing"}}, "Skill 'missing' not found"},
      {"name differing in case", {{"skillName", "Review"}}, "Skill 'Review' not found"},
      {"auto-injected skill",
       {{"skillName", "house-style"}},
       "Skill 'house-style' is auto-injected into system prompt and cannot be executed manually."},
      {"name missing",
       json::object(),
       "invalid args `skillName` for command `execute_skill`: command execute_skill missing required key skillName"},
      {"args not text",
       {{"skillName", "review"}, {"args", 3}},
       "invalid args `args` for command `execute_skill`: invalid type: integer `3`, expected a string"},
      {"no manager yet", {{"skillName", "review"}}, "Skill manager not initialized", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.host().clear();
    if (c.without_manager) app_state().skill_manager->lock()->reset();
    const CommandReply reply = execute(c.args);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_TRUE(backend_.chat_events().empty());
    // No case may reach the model, so the server's list must be empty over the whole test, not
    // just unchanged since the last case.
    EXPECT_TRUE(backend_.server().requests().empty());
    EXPECT_TRUE(ChatBackend::saved_messages().empty());
  }
}

}  // namespace
}  // namespace vorl::app::commands
