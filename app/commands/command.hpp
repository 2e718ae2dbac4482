// The shape of a front-end command: what a body is given and what it answers.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"

namespace vorl::app::commands {

// A JSON value (null for a body without one) or the error text the page sees.
using CommandResult = std::expected<nlohmann::json, std::string>;

// One call as a body's argument reader sees it. `args` is the call's object;
// `app` is the framework's handle, never read from the arguments.
struct CommandInput {
  std::string_view name;
  const nlohmann::json& args;
  const AppHandle& app;
};

// Reads its arguments from the input, runs the body and returns its answer.
// Runs on a worker thread, never on the main thread.
using CommandFn = std::function<CommandResult(const CommandInput&)>;

struct CommandEntry {
  std::string name;
  CommandFn run;
};

}  // namespace vorl::app::commands
