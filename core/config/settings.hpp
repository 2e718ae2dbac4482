// Settings: the user's preferences in settings.json, shared by all identities,
// with the file's reader and pretty writer and the front-end's value form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/settings_records.hpp"

namespace vorl::core::config {

// Members in file order. Member initialisers are the defaults record, except
// that a file without `default_thinking_level` reads as Minimal.
struct Settings {
  std::optional<std::string> active_provider;
  std::optional<std::string> active_model;
  std::optional<std::string> active_api_type;
  std::uint32_t default_context_tokens = 128000;
  llm::ThinkingLevel default_thinking_level = llm::ThinkingLevel::Medium;
  Keybindings keybindings;
  CompactionSettings compaction;
  RetrySettings retry;
  ImageSettings images;
  std::vector<std::string> skills;
  std::optional<std::string> shell_command_prefix;
  agent::SteeringMode steering_mode = agent::SteeringMode::OneAtATime;
  agent::FollowUpMode follow_up_mode = agent::FollowUpMode::OneAtATime;
  nlohmann::json extensions = nlohmann::json::object();
  bool enable_skill_commands = true;
  bool block_images = false;
  EscBehavior esc_behavior = EscBehavior::ImmediateStop;
  ProxySettings proxy;
  std::vector<ChannelSettings> channels;
  std::string language = "en";
  std::string theme = "light";

  bool operator==(const Settings&) const = default;
};

enum class SettingsField {
  ActiveProvider, ActiveModel, ActiveApiType, DefaultContextTokens, DefaultThinkingLevel,
  Keybindings, Compaction, Retry, Images, Skills, ShellCommandPrefix, SteeringMode,
  FollowUpMode, Extensions, EnableSkillCommands, BlockImages, EscBehavior, Proxy, Channels,
  Language, Theme,
};

// The field `key` selects (exact, case-sensitive; no other spellings), or none.
[[nodiscard]] std::optional<SettingsField> identify_settings_field(std::string_view key);

[[nodiscard]] Settings default_settings();

// One JSON object, optionally surrounded by white space. Unknown keys
// (current_identity included) are skipped; any error rejects the whole text.
[[nodiscard]] base::json::Result<Settings> read_settings_json(std::string_view text);

// The pretty file text: all 21 keys in order, two-space indent, no final line
// feed. Writes credentials as the record holds them (see save_settings).
[[nodiscard]] std::string write_settings_json(const Settings& settings);
// The same with a `current_identity` member carried over from the old file.
[[nodiscard]] std::string write_settings_json(const Settings& settings,
                                              const nlohmann::json* current_identity);

// The compact text for the front-end (`get_settings`): the file's keys in
// its order, its number forms (0.8 stays 0.8), credentials only as null with
// a "<key>_set" flag after each.
[[nodiscard]] std::string settings_reply_text(const Settings& settings);

}  // namespace vorl::core::config
