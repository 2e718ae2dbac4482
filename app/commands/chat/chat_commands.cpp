// The chat's commands over the chat driver.
#include "app/commands/chat/chat_commands.hpp"

#include "agent/agent.hpp"
#include "app/chat/chain.hpp"
#include "app/chat/chat_log.hpp"
#include "app/chat/intake.hpp"
#include "app/chat/stop.hpp"
#include "app/commands/args.hpp"
#include "app/prompts.hpp"

namespace vorl::app::commands {

// Answers the page's message, stop and tool mode calls through the chat driver and the shared
// state. The _command functions that take arguments read them first, return the reader's error
// text when one is bad, and otherwise call the plain function of the same name on the process-wide
// state. Success is a JSON null, and a failed send passes the driver's error text on to the page.
CommandResult send_gui_message(const AppState& state, const AppHandle& app, std::string message,
                               std::vector<ImageInput> images, CallTurn* turn) {
  const auto log = chat::chat_log();
  log->info("send_gui_message called: {} bytes with {} images", message.size(), images.size());
  log->debug("send_gui_message text: {}", chat::logged_text(message));
  auto sent =
      chat::send_message_to_agent(state, app, std::move(message), std::move(images), chat::Origin::window(), turn);
  if (!sent) return std::unexpected(std::move(sent).error());
  return nlohmann::json();
}

CommandResult stop_streaming(const AppState& state) {
  chat::stop_chat_run(state);
  return nlohmann::json();
}

CommandResult set_tool_mode(const AppState& state, const std::string& mode) {
  // Checked before anything is touched, so a bad mode leaves both the prompt and the stored mode
  // as they were.
  if (mode != "plan" && mode != "build") return std::unexpected(std::string("Invalid mode. Use 'plan' or 'build'"));
  const std::string_view prompt = tool_mode_prompt(mode == "plan", chat::chinese_texts(state));
  // The lock lasts only for the copy of the pointer, and the copy keeps the agent alive while its
  // prompt changes. With no agent, just the mode is stored.
  if (std::shared_ptr<agent::Agent> agent = *state.agent->lock()) agent->set_system_prompt(std::string(prompt));
  *state.tool_mode->lock() = mode;
  return nlohmann::json();
}

CommandResult send_gui_message_command(const CommandInput& in) {
  auto message = read_text(in, "message");
  if (!message) return std::unexpected(message.error());
  auto images = read_optional_list_arg(in, "images", &read_image_input_from_value);
  if (!images) return std::unexpected(images.error());
  // A call without images sends an empty list.
  return send_gui_message(app_state(), in.app, std::move(*message), std::move(images)->value_or(std::vector<ImageInput>{}),
                          in.turn);
}

CommandResult stop_streaming_command(const CommandInput&) { return stop_streaming(app_state()); }

CommandResult set_tool_mode_command(const CommandInput& in) {
  auto mode = read_text(in, "mode");
  if (!mode) return std::unexpected(mode.error());
  return set_tool_mode(app_state(), *mode);
}

}  // namespace vorl::app::commands
