// start_feishu, get_feishu_config, get_feishu_status, stop_feishu and
// send_feishu_message.
#include "app/commands/feishu/feishu_commands.hpp"

#include <algorithm>

#include "app/commands/args.hpp"
#include "app/feishu/client.hpp"
#include "app/feishu/websocket_start.hpp"
#include "app/settings_slot.hpp"
#include "base/log.hpp"
#include "core/config/settings_store.hpp"
#include "core/session/records/reply_records.hpp"

namespace vorl::app::commands {
namespace {

using core::config::ChannelSettings;
using core::config::Settings;

// Keeps one channel record named "feishu" in the settings and runs the bridge from it. A start
// merges the arguments into the stored record, saves the settings, builds the bridge's config from
// the merged record and then connects, all under the settings lock. If no settings are loaded,
// nothing is saved and the arguments alone make the config. The status, stop and send commands
// work on the bridge and do not take that lock.
constexpr std::string_view kChannelName = "feishu";

auto feishu_logger() { return base::log::get("vorl_agent_lib::commands"); }

std::vector<ChannelSettings>::iterator find_channel(std::vector<ChannelSettings>& channels) {
  return std::find_if(channels.begin(), channels.end(),
                      [](const ChannelSettings& c) { return c.name == kChannelName; });
}

// The record the arguments make of the stored one (or of none).
ChannelSettings channel_of(const FeishuStartArgs& args, const ChannelSettings* stored) {
  ChannelSettings channel;
  channel.name = std::string(kChannelName);
  channel.enabled = args.enabled;
  channel.connection_mode = "websocket";
  channel.app_id = args.app_id;
  // An empty secret keeps the stored one, so a form that never received the secret can be sent
  // back unchanged. With "s1" stored, "" gives "s1"; with no stored record it stays "".
  channel.app_secret = args.app_secret.empty() && stored ? stored->app_secret : std::optional(args.app_secret);
  // Carries over the fields the arguments do not set, which would otherwise be lost when this
  // record replaces the stored one.
  if (stored) {
    channel.encrypt_key = stored->encrypt_key;
    channel.verification_token = stored->verification_token;
    channel.webhook_path = stored->webhook_path;
    channel.allowed_senders = stored->allowed_senders;
  }
  channel.domain = args.domain;
  // An absent list keeps the senders copied above, while a list that is present but empty clears
  // them.
  if (args.allowed_senders) channel.allowed_senders = *args.allowed_senders;
  return channel;
}

// Puts the channel in place of the stored one, or at the end, and saves.
// The settings held keep the new record even when the save fails.
std::expected<ChannelSettings, std::string> store_channel(Settings& settings, const FeishuStartArgs& args) {
  auto found = find_channel(settings.channels);
  const bool exists = found != settings.channels.end();
  // The end iterator must not be dereferenced, so a missing record is passed as null.
  ChannelSettings channel = channel_of(args, exists ? &*found : nullptr);
  if (exists) {
    *found = channel;
  } else {
    settings.channels.push_back(channel);
  }
  if (auto saved = core::config::save_settings(settings); !saved) {
    const std::string reason = saved.error().to_string();
    feishu_logger()->error("Failed to save Feishu settings: {}", reason);
    return std::unexpected("Failed to save settings: " + reason);
  }
  feishu_logger()->info("Feishu settings saved to settings.json");
  // This is the local copy made before the save, so nothing the save does to the settings reaches
  // it.
  return channel;
}

feishu::FeishuConfig config_of(const FeishuStartArgs& args, const ChannelSettings* stored) {
  // With no stored record there is nothing to fall back on: an absent sender list becomes an empty
  // one.
  if (!stored) return {args.app_id, args.app_secret, args.domain, args.enabled, args.allowed_senders.value_or(std::vector<std::string>{})};
  // The secret and the senders come from the merged record, since the arguments may have left them
  // out. The other three values are the same in both.
  return {args.app_id, stored->app_secret.value_or(""), args.domain, args.enabled, stored->allowed_senders};
}

}  // namespace

CommandResult start_feishu(const AppHandle& app, const FeishuStartArgs& args) {
  auto settings = settings_slot().lock();
  feishu::FeishuConfig config = config_of(args, nullptr);
  // With settings loaded, the config is rebuilt from the merged record, and a failed save returns
  // before the bridge is started.
  if (settings->has_value()) {
    auto stored = store_channel(**settings, args);
    if (!stored) return std::unexpected(std::move(stored).error());
    config = config_of(args, &*stored);
  }
  // The settings stay held through the start, so starts never overlap.
  auto started = feishu::start_feishu_websocket(app, std::move(config));
  if (!started) return std::unexpected(std::move(started).error());
  return nlohmann::json();
}

CommandReply get_feishu_config() {
  // Waits while a start holds the settings, so it sees the record after the merge.
  auto settings = settings_slot().lock();
  if (!settings->has_value()) return JsonText{"null"};
  auto found = find_channel((*settings)->channels);
  // A missing channel gives the same "null" as settings that are not loaded.
  if (found == (*settings)->channels.end()) return JsonText{"null"};
  return JsonText{core::config::channel_compact_text(*found)};
}

CommandResult start_feishu_command(const CommandInput& in) {
  FeishuStartArgs args;
  // The arguments are read one by one, and the first that fails ends the command before the
  // settings are touched.
  auto enabled = read_flag(in, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  auto app_id = read_text(in, "appId");
  if (!app_id) return std::unexpected(app_id.error());
  auto app_secret = read_text(in, "appSecret");
  if (!app_secret) return std::unexpected(app_secret.error());
  auto domain = read_text(in, "domain");
  if (!domain) return std::unexpected(domain.error());
  // Absence must survive the reading, because channel_of treats it differently from an empty list.
  auto allowed = read_optional_list_arg<std::string>(in, "allowedSenders", text_value);
  if (!allowed) return std::unexpected(allowed.error());
  return start_feishu(in.app, {*enabled, std::move(*app_id), std::move(*app_secret), std::move(*domain),
                               std::move(*allowed)});
}

CommandReply get_feishu_config_command(const CommandInput&) { return get_feishu_config(); }

CommandReply get_feishu_status_command(const CommandInput&) {
  auto state = feishu::FEISHU_STATE().read();
  // With no bridge state present, a default status is reported instead of an error.
  const core::session::FeishuStatus status = *state ? (*state)->status() : core::session::FeishuStatus{};
  return JsonText{core::session::feishu_status_to_json(status)};
}

CommandResult stop_feishu_command(const CommandInput&) {
  feishu::stop_feishu_websocket();
  return nlohmann::json();
}

CommandResult send_feishu_message_command(const CommandInput& in) {
  auto chat_id = read_text(in, "chatId");
  if (!chat_id) return std::unexpected(chat_id.error());
  auto text = read_text(in, "text");
  if (!text) return std::unexpected(text.error());
  auto sent = feishu::send_text_message(*chat_id, *text);
  if (!sent) return std::unexpected(std::move(sent).error());
  return nlohmann::json(std::move(*sent));
}

}  // namespace vorl::app::commands
