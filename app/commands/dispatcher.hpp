// Routes each front-end call by its exact name to a command and runs it as a
// task of its own, so calls overlap each other and never block the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands/command.hpp"
#include "app/commands/responder.hpp"

namespace vorl::app::commands {

struct CommandCall {
  std::string name;
  nlohmann::json args;  // an object; other values read as having no keys
  AppHandle app;
  Responder responder;
};

// "Command {} not found", the answer to a name no command has.
[[nodiscard]] std::string command_not_found(std::string_view name);

// The table is fixed at construction, so lookups take no lock.
class Dispatcher {
 public:
  using Spawn = std::function<void(std::function<void()>)>;

  // Later entries with a name already present are ignored.
  Dispatcher(std::vector<CommandEntry> commands, Spawn spawn);

  // Main thread; never waits. When a command has the name, hands the call to
  // a task (which reads the arguments, runs the body and settles) and returns
  // true; otherwise leaves `call` untouched and returns false.
  bool dispatch_command(CommandCall& call) const;

  [[nodiscard]] bool has(std::string_view name) const;

 private:
  struct Command {
    CommandFn run;
    std::shared_ptr<CallTurns> turns;  // of an ordered command
  };
  std::unordered_map<std::string, Command> commands_;
  Spawn spawn_;
};

}  // namespace vorl::app::commands
