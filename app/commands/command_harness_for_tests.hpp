// Test support: commands called as the page calls them. The program's table
// (or one a test gives) sits behind a Dispatcher on a task runner of its own,
// and every call carries the handle of one recording host. Header only, so
// nothing of it is linked into the program.
#pragma once

#include <expected>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command_list.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "app/runtime.hpp"
#include "base/task_runner.hpp"

namespace vorl::testing {

class CommandHarness {
 public:
  explicit CommandHarness(std::vector<app::commands::CommandEntry> commands = app::commands::program_commands())
      : dispatcher_(std::move(commands), [this](std::function<void()> task) { runner_.spawn(std::move(task)); }) {}

  // Dispatches the call and returns at once; a name no command has is
  // answered as the window answers it.
  std::future<app::commands::CommandReply> start(std::string name,
                                                 nlohmann::json args = nlohmann::json::object()) {
    auto answer = std::make_shared<std::promise<app::commands::CommandReply>>();
    auto future = answer->get_future();
    app::commands::CommandCall call{name, std::move(args), handle_,
                                    app::commands::Responder([answer](app::commands::CommandReply reply) {
                                      answer->set_value(std::move(reply));
                                    })};
    if (!dispatcher_.dispatch_command(call)) {
      std::move(call.responder).settle(std::unexpected(app::commands::command_not_found(name)));
    }
    return future;
  }
  // Dispatches the call and waits for its answer.
  app::commands::CommandReply call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    return start(std::move(name), std::move(args)).get();
  }

  [[nodiscard]] const app::commands::Dispatcher& dispatcher() const { return dispatcher_; }
  [[nodiscard]] RecordingAppHost& host() const { return *host_; }
  [[nodiscard]] const app::AppHandle& handle() const { return handle_; }
  // Until no body runs any more, nor a background step a body started on the
  // program's task runner (the skill loader of `initialize`): a test that then
  // changes the environment or a logger's sinks races nothing.
  void wait_idle() {
    runner_.wait_idle();
    app::task_runner().wait_idle();
  }
  ~CommandHarness() { wait_idle(); }
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

 private:
  std::shared_ptr<RecordingAppHost> host_ = std::make_shared<RecordingAppHost>();
  app::AppHandle handle_{host_};
  app::commands::Dispatcher dispatcher_;
  base::TaskRunner runner_;  // last, so it finishes the bodies before the rest goes
};

// The reply's value as JSON (a JSON text parsed), or its error text.
inline std::expected<nlohmann::json, std::string> reply_json(const app::commands::CommandReply& reply) {
  if (!reply) return std::unexpected(reply.error());
  return app::commands::value_json(*reply);
}

// The reply's value as the page receives its text, or its error text.
inline std::expected<std::string, std::string> reply_text(const app::commands::CommandReply& reply) {
  if (!reply) return std::unexpected(reply.error());
  return app::commands::value_text(*reply);
}

// The reply as the page receives its text, or "error: " and the error text.
inline std::string page_text(const app::commands::CommandReply& reply) {
  if (!reply) return "error: " + reply.error();
  return app::commands::value_text(*reply);
}

}  // namespace vorl::testing
