// The process-wide application state: the long-lived objects every command,
// the chat driver and the background steps share, and the small status
// values the status poll reads. Each field is its own lock around its value,
// so one field is held while another is in use, and a handle to one field
// can be handed to a task on its own.
//
// Holding rules: take only the field you need and hold it only for the work
// on that value; where two are held together the order is skill manager,
// agent, session manager, then settings (and task-running flag, then task
// session). The status poll try-locks the
// session manager and settings fields, so a long holder never freezes it;
// the plain fields are held only for a copy or a store.
#pragma once

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/geometry.hpp"
#include "app/chat/run_state.hpp"
#include "app/chat/task_record.hpp"
#include "app/chat/task_slot.hpp"
#include "app/settings_slot.hpp"
#include "base/locked.hpp"
#include "core/config/models.hpp"

namespace vorl::app::browser {
class BrowserView;
}
namespace vorl::agent {
class Agent;
}
namespace vorl::core::session {
class SessionManager;
}
namespace vorl::app::terminal {
class ShellSession;
}
namespace vorl::core::skills {
class SkillManager;
}

namespace vorl::app {

// A field: a shared handle to the value behind its lock.
template <typename T>
using Field = std::shared_ptr<base::Locked<T>>;

template <typename T>
[[nodiscard]] Field<T> make_field(T initial = T{}) {
  return std::make_shared<base::Locked<T>>(std::move(initial));
}

// The answers to a missing long-lived value.
inline constexpr const char* kAgentNotInitialized = "Agent not initialized";
inline constexpr const char* kSessionManagerNotInitialized = "Session manager not initialized";
inline constexpr const char* kSessionManagerOrSessionMissing =
    "Session manager not initialized or no current session";
inline constexpr const char* kSkillManagerNotInitialized = "Skill manager not initialized";
inline constexpr const char* kShellSessionNotInitialized = "Shell session not initialized";
inline constexpr const char* kSettingsNotLoaded = "Settings not loaded";
inline constexpr const char* kNoTaskSession = "No task session available";

// Where initialisation stands: done once a run succeeded; while a run is
// under way, its outcome (null on success, else the error text) for callers
// that come meanwhile.
struct Initialization {
  bool succeeded = false;
  std::optional<std::shared_future<std::expected<void, std::string>>> running;
};

// Copies share every field. A field joins with one line here, its initial
// value beside it; nothing else names the list.
struct AppState {
  // Users copy the handle and release the field before working with it.
  Field<std::shared_ptr<agent::Agent>> agent = make_field<std::shared_ptr<agent::Agent>>();
  Field<std::shared_ptr<core::session::SessionManager>> session_manager =
      make_field<std::shared_ptr<core::session::SessionManager>>();
  // Emptying it releases the shell once no command holds a copy.
  Field<std::shared_ptr<terminal::ShellSession>> shell_session =
      make_field<std::shared_ptr<terminal::ShellSession>>();
  // Empty until the skill loader stores one, then never replaced: a listing
  // reloads it in place and holds the field for the reload and the reading.
  Field<std::shared_ptr<core::skills::SkillManager>> skill_manager =
      make_field<std::shared_ptr<core::skills::SkillManager>>();
  Field<std::optional<core::config::Settings>> settings = make_field<std::optional<core::config::Settings>>();
  Field<std::optional<core::config::ModelsConfig>> models_config =
      make_field<std::optional<core::config::ModelsConfig>>();
  Field<std::string> tool_mode = make_field<std::string>("build");  // "build" or "plan"
  // The chat's runs, queue and the four status values the poll reports.
  Field<chat::RunRecord> run = make_field<chat::RunRecord>();
  Field<std::optional<std::string>> provider = make_field<std::optional<std::string>>();
  Field<std::optional<std::string>> model = make_field<std::optional<std::string>>();
  Field<std::optional<std::string>> api_type = make_field<std::optional<std::string>>();
  Field<std::string> identity = make_field<std::string>("default");  // as initialisation read it
  Field<Initialization> initialization = make_field<Initialization>();
  // The stored tasks as the start-up load read them; the task commands work
  // on the file itself.
  Field<std::vector<chat::Task>> tasks = make_field<std::vector<chat::Task>>();
  // The scheduled task being run and whether one is (see chat/task_sessions.hpp);
  // where both are held, the flag is taken first.
  Field<std::optional<chat::TaskSession>> task_session = make_field<std::optional<chat::TaskSession>>();
  Field<bool> task_running = make_field(false);
  // The browser panel: its view (none until created and after closing; users
  // copy the handle out and release the field before calling the view),
  // where showing puts it, whether it is meant to be on screen, and whether
  // it still shows the welcome page.
  Field<std::shared_ptr<browser::BrowserView>> browser_webview = make_field<std::shared_ptr<browser::BrowserView>>();
  Field<browser::LogicalPoint> browser_position = make_field(browser::kInitialPosition);
  Field<bool> browser_visible = make_field(true);
  Field<bool> on_welcome_page = make_field(true);
};

// The process-wide state, created on first use (concurrent first users wait
// and get the same record) and never replaced or destroyed.
[[nodiscard]] const AppState& app_state();

}  // namespace vorl::app
