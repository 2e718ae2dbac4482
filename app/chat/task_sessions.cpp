// Creating a task session, running its message, and the two queries.
#include "app/chat/task_sessions.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent.hpp"
#include "app/chat/chain.hpp"
#include "app/chat/run_saves.hpp"
#include "app/chat/task_store.hpp"
#include "base/log.hpp"
#include "core/session/manager.hpp"

namespace vorl::app::chat {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a task's message in an agent and session of its own, apart from the main chat's.
// create_task_session claims the running flag, builds both and puts them in the slot;
// execute_task_message takes them up, prompts the agent, saves what it added and frees slot and
// flag. Where both locks are held, task_running is taken before task_session, and new code must
// keep that order to avoid a deadlock. A prepared session that no run takes up in time goes stale:
// the queries ignore it and the next create replaces it.
auto sessions_logger() { return base::log::get(kTaskLogTarget); }

// A session once taken up never goes stale, however long its run lasts. The age comes from the
// steady clock, so a change of the system time does not affect it.
bool is_stale(const TaskSession& session) {
  return !session.taken_up && Clock::now() - session.prepared_at >= kPreparedTaskLifetime;
}

// What both queries answer, read in one hold of the flag and the slot. The
// flag without a session is a create under way; a stale session is no task.
struct CurrentTask {
  bool running = false;
  std::optional<std::string> session_id;
};

CurrentTask current_task(const AppState& state) {
  auto running = state.task_running->lock();
  if (!*running) return {};
  auto slot = state.task_session->lock();
  if (!*slot) return {true, std::nullopt};
  if (is_stale(**slot)) return {};
  return {true, (*slot)->session_id};
}

// Takes the running flag in the hold that tests it; a stale session gives
// its place up.
std::expected<void, std::string> claim_task_slot(const AppState& state) {
  auto running = state.task_running->lock();
  if (*running) {
    auto slot = state.task_session->lock();
    // An empty slot under a set flag belongs to a create that has not stored its session yet, so
    // it is refused like a live task.
    if (!*slot || !is_stale(**slot)) return std::unexpected(std::string("A task is already running"));
    sessions_logger()->warn("[create_task_session] Replacing the session of task {} that no run took up within {} s",
                   (*slot)->task_name, kPreparedTaskLifetime.count());
    // Emptied now rather than overwritten later: while the new session is built, a stale one left
    // here would make the queries answer that no task runs and let another create claim the place
    // too.
    slot->reset();
  }
  *running = true;
  return {};
}

// The main agent's prompt, model and tools (the same tool objects), else the defaults.
agent::AgentState task_agent_state(const AppState& state) {
  agent::AgentState task_state = agent::default_agent_state();
  const std::shared_ptr<agent::Agent> main = *state.agent->lock();
  if (!main) {
    sessions_logger()->warn("[create_task_session] No current agent, using default config");
    return task_state;
  }
  // The parts are moved out of this local snapshot. The main chat's messages are not taken over,
  // so its conversation does not enter the task.
  agent::AgentState snapshot = main->state_snapshot();
  task_state.system_prompt = std::move(snapshot.system_prompt);
  task_state.model = std::move(snapshot.model);
  task_state.tools = std::move(snapshot.tools);
  return task_state;
}

// Clears the slot and the flag if the slot still holds `session_id`: a later
// run of the same session, or a session created since, keeps them.
void end_task_session(const AppState& state, const std::string& session_id) {
  // Both locks are held across the two changes, so no query sees the flag set with an emptied slot
  // and takes it for a create under way.
  auto running = state.task_running->lock();
  auto slot = state.task_session->lock();
  // Suppose two runs share session A: the first to end clears the slot, and session B is created
  // before the second ends. The ids then differ, and B keeps its place.
  if (!*slot || (*slot)->session_id != session_id) return;
  slot->reset();
  *running = false;
}

std::optional<TaskSession> take_up_task_session(const AppState& state) {
  auto slot = state.task_session->lock();
  if (!*slot) return std::nullopt;
  (*slot)->taken_up = true;
  // Returns a copy, so the slot's lock is not held during the run and the queries can still
  // answer.
  return **slot;
}

// What the run added after its prompt, in order, into the task's session.
void save_run_messages(const TaskSession& task, const agent::Agent& agent, std::size_t prompt_index) {
  const std::vector<llm::Message> conversation = agent.state_snapshot().messages;
  // The prompt was appended before the run, so saving starts one past it: with 4 earlier messages
  // prompt_index is 4 and the first one saved is at 5. A failed append does not stop the loop.
  for (std::size_t i = prompt_index + 1; i < conversation.size(); ++i) {
    (void)append_to_session(task.session, conversation[i], "[execute_task_message] Failed to save task message: {}");
  }
}

}  // namespace

std::expected<std::string, std::string> create_task_session(const AppState& state, const AppHandle& app,
                                                          const std::string& task_id, const std::string& task_name) {
  sessions_logger()->info("[create_task_session] Creating task session for: {}", task_name);
  if (auto claimed = claim_task_slot(state); !claimed) return std::unexpected(std::move(claimed).error());
  agent::AgentState task_state = task_agent_state(state);
  auto created = core::session::create_session_manager();
  // The claim has to be undone here. A set flag with an empty slot never goes stale, so later
  // creates would be refused.
  if (!created) {
    *state.task_running->lock() = false;
    return std::unexpected("Failed to create session manager: " + created.error().to_string());
  }
  std::shared_ptr<core::session::SessionManager> manager = std::move(*created);
  // Read before the manager is moved into the session below; the agent, the slot, the event and
  // the caller all get this same id.
  const std::string session_id = manager->session_id();
  sessions_logger()->info("[create_task_session] Created session: {}", session_id);
  task_state.session_id = session_id;
  TaskSession session{task_id,
                      task_name,
                      session_id,
                      make_field(std::make_shared<agent::Agent>(std::move(task_state))),
                      make_field(std::move(manager)),
                      Clock::now(),
                      false};
  *state.task_session->lock() = std::move(session);
  // Sent once the slot is filled, so a page that reacts at once finds the session.
  app.emit("task_started",
           nlohmann::json{{"taskId", task_id}, {"taskName", task_name}, {"sessionId", session_id}});
  return session_id;
}

std::expected<void, std::string> execute_task_message(const AppState& state, const AppHandle& app,
                                                      const std::string& text) {
  std::optional<TaskSession> task = take_up_task_session(state);
  if (!task) return std::unexpected(std::string(kNoTaskSession));
  sessions_logger()->info("[execute_task_message] Executing in task session: {}", task->session_id);
  const llm::Message prompt = user_message(text);
  // The prompt is saved before the agent runs, so it is in the session even when the run fails. If
  // this append fails the agent is not prompted, and the slot is freed for the next task.
  if (auto appended = (*task->session->lock())->append_entry(prompt); !appended) {
    end_task_session(state, task->session_id);
    return std::unexpected("Failed to save message: " + appended.error().to_string());
  }
  // Held through the prompt and the save, so prompt_index still marks this run's own prompt when
  // its messages are saved.
  auto held = task->agent->lock();
  agent::Agent& agent = **held;
  const std::size_t prompt_index = agent.state_snapshot().messages.size();
  auto run = agent.prompt_with_cancel(prompt);
  // Comes before the error check, so whatever a failed run added is saved too.
  save_run_messages(*task, agent, prompt_index);
  // Done for success and failure alike, and before the event, so a page that reacts to
  // task_completed can create the next task.
  end_task_session(state, task->session_id);
  if (!run) {
    const std::string error = agent::fmt_agent_error(run.error());
    sessions_logger()->error("[execute_task_message] Task failed: {}", error);
    return std::unexpected("Task execution failed: " + error);
  }
  sessions_logger()->info("[execute_task_message] Task completed successfully");
  const std::string message = chinese_texts(state) ? fmt::format("任务「{}」已完成", task->task_name)
                                                   : fmt::format("Task \"{}\" completed", task->task_name);
  app.emit("task_completed", nlohmann::json{{"taskId", task->task_id},
                                            {"taskName", task->task_name},
                                            {"sessionId", task->session_id},
                                            {"message", message}});
  sessions_logger()->info("[execute_task_message] Task {} completed, notification sent", task->task_name);
  return {};
}

// True already while a create is under way, when get_current_task_session_id still answers none.
bool is_task_running(const AppState& state) { return current_task(state).running; }

std::optional<std::string> get_current_task_session_id(const AppState& state) {
  return current_task(state).session_id;
}

}  // namespace vorl::app::chat
