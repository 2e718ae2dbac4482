// Task sessions end to end: the commands through the dispatcher, the model at
// a fake chat-completions server, the real core command tool, the task's
// session file in a fake home, the page's events recorded; beside them the
// chat, which a task run must leave alone.
#include "app/chat/task_sessions.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "app/chat/chat_backend_for_tests.hpp"
#include "app/chat/task_store.hpp"
#include "core/config/paths.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::chat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::ChatBackend;
using testing::HostRecord;
using testing::reply_json;

// Folds success and failure into one text, so a single EXPECT_EQ covers both and a mismatch prints
// the whole answer. A JSON string keeps its quotes here: an answer of abc shows as ok: "abc",
// which is why expected session ids go through dump() as well.
std::string shown(const std::expected<json, std::string>& answer) {
  return answer ? "ok: " + answer->dump() : "error: " + answer.error();
}
std::string shown(const commands::CommandReply& reply) { return shown(reply_json(reply)); }

// Only the name varies; the id stays "task-1", so tests that compare whole event payloads can
// spell it out.
json task_args(const std::string& name = "Nightly report") { return {{"taskId", "task-1"}, {"taskName", name}}; }

// The messages of the session file whose name carries the id's first eight characters.
std::vector<llm::Message> task_session_messages(const std::string& session_id) {
  std::vector<llm::Message> messages;
  // The directory iterator throws when the sessions folder does not exist, so call this only after
  // a run has saved something.
  for (const auto& entry : fs::recursive_directory_iterator(core::config::sessions_dir())) {
    if (entry.path().filename().string().find(session_id.substr(0, 8)) == std::string::npos) continue;
    auto contents = core::session::read_session_file(entry.path());
    // ASSERT_TRUE needs a function returning void, so the check is EXPECT_TRUE followed by a
    // break. The error text is evaluated only on failure; on success error() is not called.
    EXPECT_TRUE(contents) << contents.error().to_string();
    if (!contents) break;
    for (const auto& saved : contents->entries) {
      // Entries of other kinds are passed over, so the sizes the tests compare count messages
      // alone.
      if (const auto* message = saved.get_if<core::session::MessageEntry>()) {
        messages.push_back(core::session::agent_message_to_llm(message->message));
      }
    }
  }
  return messages;
}

// Names in the order the host recorded them, with records of other kinds left out. Comparing the
// whole list also proves that no further event was emitted.
std::vector<std::string> event_names(const testing::RecordingAppHost& host) {
  std::vector<std::string> names;
  for (const HostRecord& record : host.records()) {
    if (record.kind == HostRecord::Kind::Event) names.push_back(record.name);
  }
  return names;
}

// Returns a shared pointer of its own, or null while the slot is empty. It waits for the agent's
// lock while holding the slot's, and a run keeps the agent's lock until it ends, so call it only
// between a create and its run.
std::shared_ptr<agent::Agent> task_agent() {
  auto slot = app_state().task_session->lock();
  if (!*slot) return nullptr;
  return *(*slot)->agent->lock();
}

TEST(TaskSessionsTest, ATaskRunsInItsOwnAgentAndSessionAndTheChatSeesNothing) {
  ChatBackend backend;
  // Taken before any task call, to be compared as a whole once the task has ended.
  const json status_before = backend.status();
  EXPECT_EQ(shown(backend.commands().call("is_task_running")), "ok: false");
  EXPECT_EQ(shown(backend.commands().call("get_current_task_session_id")), "ok: null");

  auto created = reply_json(backend.commands().call("create_task_session", task_args()));
  ASSERT_TRUE(created) << created.error();
  const std::string session_id = created->get<std::string>();
  EXPECT_EQ(session_id.size(), 36u);
  const json started = {{"taskId", "task-1"}, {"taskName", "Nightly report"}, {"sessionId", session_id}};
  // Comparing the full list checks the payload and that the event came exactly once.
  EXPECT_EQ(backend.host().events("task_started"), std::vector<json>{started});
  EXPECT_EQ(shown(backend.commands().call("get_current_task_session_id")), "ok: " + json(session_id).dump());
  EXPECT_EQ(shown(backend.commands().call("is_task_running")), "ok: true");

  // A model sends tool arguments as a JSON text inside the JSON reply, hence the separate dump().
  const std::string bash_args = json{{"command", "echo from the task"}}.dump();
  // Two replies make one run: the first asks for the tool, its result goes back to the model in a
  // second request, and the second reply ends the run. That accounts for the two requests and four
  // saved messages expected below.
  backend.enqueue({.text = {"Checking."}, .calls = {{"call_1", "bash", bash_args}}});
  backend.enqueue({.text = {"Report ", "done."}});
  // The command answers only when the run is over, so the checks that follow need no waiting.
  EXPECT_EQ(shown(backend.commands().call("execute_task_message", {{"message", "Run the report"}})), "ok: null");

  EXPECT_EQ(event_names(backend.host()), (std::vector<std::string>{"task_started", "task_completed"}));
  const json completed = {{"taskId", "task-1"},
                          {"taskName", "Nightly report"},
                          {"sessionId", session_id},
                          {"message", "Task \"Nightly report\" completed"}};
  EXPECT_EQ(backend.host().events("task_completed"), std::vector<json>{completed});
  EXPECT_EQ(shown(backend.commands().call("is_task_running")), "ok: false");
  EXPECT_EQ(shown(backend.commands().call("get_current_task_session_id")), "ok: null");

  // The chat's status, session and conversation are as they were.
  EXPECT_EQ(backend.status(), status_before);
  // Three separate places where a task message could have leaked into the chat: the saved
  // messages, the session file's written mark and the agent's conversation in memory.
  EXPECT_TRUE(ChatBackend::saved_messages().empty());
  EXPECT_FALSE(ChatBackend::manager()->session_file()->written);
  EXPECT_TRUE(ChatBackend::agent()->state_snapshot().messages.empty());

  const std::vector<llm::Message> saved = task_session_messages(session_id);
  // The user's text, the assistant's text with its tool call, the tool result and the closing
  // answer.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].role, llm::Role::User);
  EXPECT_EQ(testing::text_of(saved[0]), "Run the report");
  EXPECT_EQ(saved[1].role, llm::Role::Assistant);
  EXPECT_EQ(testing::text_of(saved[1]), "Checking.");
  // The call comes after the text block in the same message, so it is the last block; get_if gives
  // null if another kind stands there.
  const auto* call = saved[1].content.back().get_if<llm::ContentBlock::ToolCall>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->name, "bash");
  EXPECT_EQ(saved[2].role, llm::Role::ToolResult);
  // Looks only for the echoed words, which are enough to show that the real command ran.
  EXPECT_NE(testing::text_of(saved[2]).find("from the task"), std::string::npos) << testing::text_of(saved[2]);
  // The reply was streamed in two pieces, "Report " and "done."; the file holds them joined in one
  // message.
  EXPECT_EQ(testing::text_of(saved[3]), "Report done.");

  // The task's requests carry the chat's prompt and tools.
  const auto requests = backend.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  const json body = json::parse(requests[0].body);
  // The system prompt travels as the first message of the request, ahead of the user's text.
  EXPECT_EQ(body["messages"][0]["content"], ChatBackend::agent()->system_prompt());
  EXPECT_EQ(body["tools"].size(), 2u);
}

TEST(TaskSessionsTest, AChatRunAndATaskRunAtTheSameTimeKeepTheirOwnReplies) {
  ChatBackend backend;
  // The delay keeps the chat's run open while the whole task run passes. The task has to finish
  // within it, or the is_streaming check further down would find the chat already idle.
  backend.enqueue_stalled({.text = {"chat ", "answer"}}, 1500ms);
  auto chat = backend.commands().start("send_gui_message", {{"message", "chat question"}});
  // An update proves that the chat's request has taken the stalled reply. Queueing the task's
  // reply earlier could hand it to the chat instead.
  ASSERT_TRUE(backend.wait_for_events("message_update"));

  backend.enqueue({.text = {"task answer"}});
  auto created = reply_json(backend.commands().call("create_task_session", task_args()));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(shown(backend.commands().call("execute_task_message", {{"message", "task question"}})), "ok: null");
  EXPECT_EQ(backend.status()["is_streaming"], true) << "the chat's run goes on";
  // Joins the chat's command; the event and the idle state are then awaited too, so that the saved
  // messages are read only after the chat has settled.
  EXPECT_EQ(shown(chat.get()), "ok: null");
  ASSERT_TRUE(backend.wait_for_events("agent_ready"));
  ASSERT_TRUE(backend.wait_until_idle());

  std::vector<std::string> chat_texts;
  for (const auto& message : ChatBackend::saved_messages()) chat_texts.push_back(testing::text_of(message));
  EXPECT_EQ(chat_texts, (std::vector<std::string>{"chat question", "chat answer"}));
  std::vector<std::string> updates;
  for (const auto& payload : backend.host().events("message_update")) updates.push_back(payload["content"]);
  // Both pieces of the chat's own reply and nothing else; an update from the task would show up as
  // a third entry.
  EXPECT_EQ(updates, (std::vector<std::string>{"chat ", "answer"}));
  std::vector<std::string> task_texts;
  for (const auto& message : task_session_messages(created->get<std::string>())) {
    task_texts.push_back(testing::text_of(message));
  }
  EXPECT_EQ(task_texts, (std::vector<std::string>{"task question", "task answer"}));
  EXPECT_EQ(ChatBackend::agent()->state_snapshot().messages.size(), 2u);
}

TEST(TaskSessionsTest, AFailedRunAnswersItsErrorKeepsItsNoticeAndEmitsNothing) {
  ChatBackend backend;
  backend.server().enqueue(testing::Reply::text(401, R"({"error":{"message":"Invalid API key"}})", "application/json"));
  auto created = reply_json(backend.commands().call("create_task_session", task_args()));
  ASSERT_TRUE(created) << created.error();
  // The empty message puts two cases into one run: a text of no length is accepted, and the
  // failure comes from the model's side rather than from the input.
  auto answer = backend.commands().call("execute_task_message", {{"message", ""}});
  ASSERT_FALSE(answer);
  // Only the fixed beginning is compared; what follows describes the failed request.
  EXPECT_TRUE(answer.error().starts_with("Task execution failed: LLM request failed: ")) << answer.error();
  EXPECT_EQ(event_names(backend.host()), std::vector<std::string>{"task_started"});
  // A failed run must give back the flag and the slot just as a good one does, otherwise no later
  // task could start.
  EXPECT_EQ(shown(backend.commands().call("is_task_running")), "ok: false");
  EXPECT_EQ(shown(backend.commands().call("get_current_task_session_id")), "ok: null");

  // The empty message ran like any other; the error notice follows it.
  const std::vector<llm::Message> saved = task_session_messages(created->get<std::string>());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].role, llm::Role::User);
  EXPECT_EQ(testing::text_of(saved[0]), "");
  EXPECT_EQ(saved[1].role, llm::Role::Assistant);
  // The failed run has used up its session, so a second message is refused until another create.
  EXPECT_EQ(shown(backend.commands().call("execute_task_message", {{"message", "again"}})),
            "error: No task session available");
}

// Uses the bare harness in place of ChatBackend, so no main agent exists when the task session is
// built.
TEST(TaskSessionsTest, BeforeInitialisationATaskGetsTheDefaultAgentWithoutTools) {
  testing::FakeHome home;
  testing::FreshAppState fresh;
  testing::CommandHarness commands;
  testing::LogCapture log({std::string(kTaskLogTarget)});
  EXPECT_EQ(shown(commands.call("execute_task_message", {{"message", "hi"}})), "error: No task session available");
  // Reads the flag itself rather than asking is_task_running. A refused execute must not leave it
  // taken, since the create that follows would then be refused.
  EXPECT_FALSE(*app_state().task_running->lock());
  auto created = reply_json(commands.call("create_task_session", task_args()));
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(log.contains("[create_task_session] No current agent, using default config"));
  const agent::AgentState state = task_agent()->state_snapshot();
  const agent::AgentState defaults = agent::default_agent_state();
  EXPECT_TRUE(state.tools.empty());
  EXPECT_EQ(state.system_prompt, defaults.system_prompt);
  EXPECT_EQ(state.model, defaults.model);
  // Everything else matches the defaults, but the id is the task's own. It must also reach the
  // loop configuration, which is checked separately in the next line.
  EXPECT_EQ(state.session_id, created->get<std::string>());
  EXPECT_EQ(task_agent()->build_loop_config().session_id, created->get<std::string>());

  // The first session is only prepared, with no run yet, and still blocks a second create. The
  // stored name checked below shows that the refused call did not overwrite the slot.
  EXPECT_EQ(shown(commands.call("create_task_session", task_args("Other"))), "error: A task is already running");
  EXPECT_EQ(shown(commands.call("get_current_task_session_id")), "ok: " + created->dump());
  EXPECT_EQ(app_state().task_session->lock()->value().task_name, "Nightly report");
  // Arguments are checked before the command itself: a task is running at this point, yet the
  // answer names the missing key.
  EXPECT_EQ(shown(commands.call("create_task_session", {{"taskId", "x"}})),
            "error: invalid args `taskName` for command `create_task_session`: command create_task_session missing "
            "required key taskName");
}

TEST(TaskSessionsTest, OfTwoCreatesAtOnceOneIsRefused) {
  testing::FakeHome home;
  testing::FreshAppState fresh;
  testing::CommandHarness commands;
  // A race need not show in a single attempt, so the pair is started ten times over.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    auto first = commands.start("create_task_session", task_args("first"));
    auto second = commands.start("create_task_session", task_args("second"));
    // Both commands are started before either answer is fetched, which is what lets them overlap.
    const std::vector<commands::CommandReply> answers = {first.get(), second.get()};
    std::vector<std::string> ids;
    for (const auto& answer : answers) {
      if (answer) ids.push_back(reply_json(answer)->get<std::string>());
      else EXPECT_EQ(answer.error(), "A task is already running");
    }
    // Exactly one id: two would mean that both saw the flag free, none that each blocked the
    // other.
    ASSERT_EQ(ids.size(), 1u);
    // The slot must belong to the winner; the refused create may not have touched it.
    EXPECT_EQ(get_current_task_session_id(app_state()), ids[0]);
    // Back to idle for the next round.
    *app_state().task_session->lock() = std::nullopt;
    *app_state().task_running->lock() = false;
  }
}

TEST(TaskSessionsTest, APreparedSessionNoRunTookUpGoesStaleAndIsReplaced) {
  testing::FakeHome home;
  testing::FreshAppState fresh;
  testing::CommandHarness commands;
  testing::LogCapture log({std::string(kTaskLogTarget)});
  auto first = reply_json(commands.call("create_task_session", task_args("Morning digest")));
  ASSERT_TRUE(first) << first.error();
  // Moves the creation time back instead of waiting. Shifts add up: 59s and then 1s make the 60s
  // of kPreparedTaskLifetime. value() throws on an empty slot, so a session must be there.
  auto age = [](std::chrono::seconds by) { app_state().task_session->lock()->value().prepared_at -= by; };
  // Leaves just under one second of real time, in which the three checks that follow have to run.
  age(59s);
  EXPECT_EQ(shown(commands.call("is_task_running")), "ok: true");
  EXPECT_EQ(shown(commands.call("create_task_session", task_args())), "error: A task is already running");
  EXPECT_EQ(shown(commands.call("get_current_task_session_id")), "ok: " + first->dump());
  // At 60s the session is stale, so the limit itself no longer counts as running.
  age(1s);
  EXPECT_EQ(shown(commands.call("is_task_running")), "ok: false");
  EXPECT_EQ(shown(commands.call("get_current_task_session_id")), "ok: null") << "the same state as is_task_running";
  // The old session is still in the slot, only disregarded by the queries; this create is what
  // replaces it, and the warning checked below names the task that lost its place.
  auto second = reply_json(commands.call("create_task_session", task_args()));
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(log.contains("warning [create_task_session] Replacing the session of task Morning digest"));
  EXPECT_EQ(shown(commands.call("is_task_running")), "ok: true");

  // Once a run has taken it up, a session is the task's however long the run takes.
  app_state().task_session->lock()->value().taken_up = true;
  // An hour is far beyond the 60s limit, so taken_up alone keeps the session current here.
  age(3600s);
  EXPECT_EQ(shown(commands.call("is_task_running")), "ok: true");
  EXPECT_EQ(shown(commands.call("create_task_session", task_args())), "error: A task is already running");
}

TEST(TaskSessionsTest, StopStreamingLeavesATaskRunGoing) {
  ChatBackend backend;
  backend.enqueue_stalled({.text = {"slow ", "task answer"}}, 800ms);
  ASSERT_TRUE(reply_json(backend.commands().call("create_task_session", task_args())));
  auto run = backend.commands().start("execute_task_message", {{"message", "go"}});
  // The stop must arrive while the run is waiting for its reply. Sent before the request, it would
  // prove nothing.
  ASSERT_TRUE(backend.server().wait_for_requests(1, 5s));
  EXPECT_EQ(shown(backend.commands().call("stop_streaming")), "ok: null");
  // Collects the run's answer: the stalled reply was read to its end in spite of the stop.
  EXPECT_EQ(shown(run.get()), "ok: null");
  EXPECT_EQ(backend.host().events("task_completed").size(), 1u);
  EXPECT_TRUE(backend.host().events("streaming_stopped").empty());
}

TEST(TaskSessionsTest, TheTaskAgentTakesTheMainAgentsModelAndToolObjects) {
  ChatBackend backend;
  // A catalogue changed since initialisation is not read again.
  json catalogue = backend.catalogue_json();
  // These prices differ from the ones the main agent was initialised with, so a second reading
  // would give an input cost of 9 where 0.0 is expected below.
  catalogue["providers"]["local"]["models"][0]["cost"] = {{"input", 9}, {"output", 99}, {"cache_read", 1}, {"cache_write", 2}};
  std::ofstream(core::config::models_config_path(), std::ios::binary) << catalogue.dump();
  ASSERT_TRUE(reply_json(backend.commands().call("create_task_session", task_args())));
  const agent::AgentState main = ChatBackend::agent()->state_snapshot();
  const agent::AgentState task = task_agent()->state_snapshot();
  EXPECT_EQ(task.model, main.model);
  EXPECT_EQ(task.model.cost.input, 0.0);
  EXPECT_EQ(task.system_prompt, main.system_prompt);
  EXPECT_EQ(task.tools, main.tools) << "the same objects";
  EXPECT_EQ(task.thinking_level, llm::ThinkingLevel::Medium);
  EXPECT_TRUE(task.messages.empty());
  // The tools are shared but the agent is not; a shared agent would mix the two conversations.
  EXPECT_NE(task_agent(), ChatBackend::agent());
}

// Records, as each event arrives, what the task queries answer at that moment.
class ProbingHost final : public AppHost {
 public:
  void emit(std::string event, nlohmann::json payload) override {
    std::lock_guard hold(lock_);
    // The queries are asked inside emit, so each record shows the state at the moment of the
    // event. Asking after the run could not tell whether clearing came before or after
    // "task_completed".
    seen_.push_back({event, payload, is_task_running(app_state()), get_current_task_session_id(app_state())});
  }
  struct Seen {
    std::string event;
    json payload;
    bool running;
    std::optional<std::string> session_id;
  };
  // Hands out a copy made under the lock, so the test can walk through it freely.
  std::vector<Seen> seen() const {
    std::lock_guard hold(lock_);
    return seen_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Seen> seen_;
};

TEST(TaskSessionsTest, TaskCompletedArrivesOnceTheTaskIsClearedInTheWindowsLanguage) {
  struct Case {
    std::string language;
    std::string message;
  };
  // Only the exact code "zh" selects the Chinese text. A regional code or another letter case gets
  // the English one.
  for (const Case& c : std::vector<Case>{{"zh", "任务「Nightly report」已完成"},
                                         {"zh-CN", "Task \"Nightly report\" completed"},
                                         {"ZH", "Task \"Nightly report\" completed"}}) {
    SCOPED_TRACE(c.language);
    ChatBackend backend({.language = c.language});
    auto host = std::make_shared<ProbingHost>();
    const AppHandle app(host);
    backend.enqueue({.text = {"ok"}});
    // Called directly, not through the dispatcher, so that the events go to the probing host
    // instead of the backend's own.
    auto session_id = create_task_session(app_state(), app, "task-1", "Nightly report");
    ASSERT_TRUE(session_id) << session_id.error();
    ASSERT_TRUE(execute_task_message(app_state(), app, "go"));
    const auto seen = host->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, "task_started");
    // When the page hears "task_started", the flag and the slot are both already filled, so it can
    // ask for the session at once.
    EXPECT_TRUE(seen[0].running);
    EXPECT_EQ(seen[0].session_id, *session_id);
    EXPECT_EQ(seen[1].event, "task_completed");
    EXPECT_EQ(seen[1].payload["message"], c.message);
    // By "task_completed" both are empty again, so a page that creates the next task in answer to
    // the event is not refused.
    EXPECT_FALSE(seen[1].running);
    EXPECT_EQ(seen[1].session_id, std::nullopt);
  }
}

}  // namespace
}  // namespace vorl::app::chat
