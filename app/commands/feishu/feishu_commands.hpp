// The Feishu panel's commands: storing the channel and starting the bridge,
// reading the stored channel back (never its secrets), the connection's
// status, stopping it, and sending a text to a chat.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/commands/command.hpp"

namespace vorl::app::commands {

struct FeishuStartArgs {
  bool enabled = false;
  std::string app_id;
  std::string app_secret;  // empty: keep the stored one
  std::string domain;
  std::optional<std::vector<std::string>> allowed_senders;  // none: keep the stored list
};

// Stores the "feishu" channel (saving settings.json, the secret going to the
// credential store) and starts the bridge with it; holds the settings for
// the whole start. Null once connected, else the start's error text.
[[nodiscard]] CommandResult start_feishu(const AppHandle& app, const FeishuStartArgs& args);

// The stored channel as the compact channel text, or null.
[[nodiscard]] CommandReply get_feishu_config();

// The table entries reading each command's arguments.
[[nodiscard]] CommandResult start_feishu_command(const CommandInput& in);
[[nodiscard]] CommandReply get_feishu_config_command(const CommandInput& in);
[[nodiscard]] CommandReply get_feishu_status_command(const CommandInput& in);
[[nodiscard]] CommandResult stop_feishu_command(const CommandInput& in);
[[nodiscard]] CommandResult send_feishu_message_command(const CommandInput& in);

}  // namespace vorl::app::commands
