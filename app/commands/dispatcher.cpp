// The command dispatcher.
#include "app/commands/dispatcher.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace vorl::app::commands {

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

Dispatcher::Dispatcher(std::vector<CommandEntry> commands, Spawn spawn) : spawn_(std::move(spawn)) {
  for (auto& entry : commands) {
    auto turns = entry.ordered ? std::make_shared<CallTurns>() : nullptr;
    commands_.try_emplace(std::move(entry.name), Command{std::move(entry.run), std::move(turns)});
  }
}

bool Dispatcher::has(std::string_view name) const { return commands_.contains(std::string(name)); }

bool Dispatcher::dispatch_command(CommandCall& call) const {
  auto found = commands_.find(call.name);
  if (found == commands_.end()) return false;
  const Command& command = found->second;
  // Numbered here, on the main thread, in the order the calls arrive.
  std::shared_ptr<CallTurn> turn;
  if (command.turns) turn = std::make_shared<CallTurn>(command.turns, command.turns->arrive());
  // The runner takes copyable tasks; the call (its responder is move-only) is shared.
  spawn_([run = command.run, turn, call = std::make_shared<CommandCall>(std::move(call))] {
    CommandReply result = [&]() -> CommandReply {
      try {
        return run(CommandInput{call->name, call->args, call->app, turn.get()});
      } catch (const std::exception& error) {
        // A body's exception must not take the worker down; the page gets its text.
        base::log::get("vorl_agent_lib::commands")
            ->error("Command {} failed: {}", call->name, error.what());
        return std::unexpected(std::string(error.what()));
      }
    }();
    if (turn) turn->hand_on();
    std::move(call->responder).settle(std::move(result));
  });
  return true;
}

}  // namespace vorl::app::commands
