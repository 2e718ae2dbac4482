// The shape of a front-end command: what a body is given and what it answers.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/commands/call_turn.hpp"

namespace vorl::app::commands {

// A JSON value (null for a body without one) or the error text the page sees.
using CommandResult = std::expected<nlohmann::json, std::string>;

// A compact JSON text that reaches the page byte for byte: a record writer's
// output, whose key order and 32-bit floats a JSON value would not keep.
struct JsonText {
  std::string text;
  bool operator==(const JsonText&) const = default;
};

// What a body answers: a JSON value or a JSON text, or the error text. Bodies
// that answer a CommandResult convert to it.
using CommandValue = std::variant<nlohmann::json, JsonText>;
using CommandReply = std::expected<CommandValue, std::string>;

// The value's compact text as the page receives it; a bad byte in a JSON
// value becomes U+FFFD.
[[nodiscard]] std::string value_text(const CommandValue& value);
// The value as JSON (a text parsed, object keys then sorted): for readers of
// a reply such as tests.
[[nodiscard]] nlohmann::json value_json(const CommandValue& value);

// One call as a body's argument reader sees it. `args` is the call's object;
// `app` is the framework's handle, never read from the arguments.
struct CommandInput {
  std::string_view name;
  const nlohmann::json& args;
  const AppHandle& app;
  // The call's turn among its command's calls, for a command that keeps
  // their order (CommandEntry::ordered); none for a call made directly.
  CallTurn* turn = nullptr;
};

// Reads its arguments from the input, runs the body and returns its answer.
// Runs on a worker thread, never on the main thread.
using CommandFn = std::function<CommandReply(const CommandInput&)>;

struct CommandEntry {
  std::string name;
  CommandFn run;
  // Its calls take turns in the order they arrived (CallTurn).
  bool ordered = false;
};

}  // namespace vorl::app::commands
