// The records nested in settings.json (key bindings, compaction, retry,
// images, proxy, messenger channels) and the small enumerations beside them,
// with their readers, file writers and reply writers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/queue_mode.hpp"
#include "base/json/reader.hpp"
#include "base/json/record.hpp"
#include "base/json/writer.hpp"
#include "llm/enums.hpp"

namespace vorl::core::config {

// Member initialisers are the record defaults of a settings file without the key.

struct Keybindings {
  std::optional<std::string> quit, submit, new_line, history_prev, history_next, autocomplete,
      command_palette, tree_selector, skill_selector;
  bool operator==(const Keybindings&) const = default;
};

struct CompactionSettings {
  bool enabled = true;
  float threshold = 0.8F;
  std::uint64_t keep_recent_tokens = 20000;
  bool operator==(const CompactionSettings&) const = default;
};

struct RetrySettings {
  bool enabled = true;
  std::uint32_t max_retries = 3;
  std::uint64_t base_delay_ms = 1000;
  std::uint64_t max_delay_ms = 60000;
  bool operator==(const RetrySettings&) const = default;
};

// `auto_resize` is false without an `images` record, but true in a record
// that lacks the key.
struct ImageSettings {
  bool auto_resize = false;
  std::optional<std::uint32_t> max_width, max_height;
  bool operator==(const ImageSettings&) const = default;
};

// The browser panel's proxy. `password` is a credential: held here in memory,
// kept in the credential store, null in the file (an empty text in memory is
// a clear; see credentials.hpp).
struct ProxySettings {
  bool enabled = false;
  std::string proxy_type, host;
  std::uint16_t port = 0;
  std::optional<std::string> username, password;
  bool operator==(const ProxySettings&) const = default;
};

// One messenger channel. `app_secret`, `encrypt_key` and `verification_token`
// are credentials, stored under the channel's `name`. `allowed_senders` names
// the senders whose messages reach the agent; empty refuses everyone.
struct ChannelSettings {
  std::string name;
  bool enabled = false;
  std::string connection_mode;
  std::optional<std::string> app_id, app_secret, encrypt_key, verification_token, webhook_path;
  std::string domain;
  std::vector<std::string> allowed_senders;
  bool operator==(const ChannelSettings&) const = default;
};

enum class EscBehavior { AbortAndProcessQueue, ImmediateStop };

// Field tables: the field a key selects (exact, case-sensitive), or none for
// a key the record ignores.
enum class KeybindingsField {
  Quit, Submit, NewLine, HistoryPrev, HistoryNext, Autocomplete, CommandPalette, TreeSelector,
  SkillSelector,
};
enum class ProxySettingsField { Enabled, ProxyType, Host, Port, Username, Password };
enum class ChannelSettingsField {
  Name, Enabled, ConnectionMode, AppId, AppSecret, EncryptKey, VerificationToken, WebhookPath,
  Domain, AllowedSenders,
};
[[nodiscard]] std::optional<KeybindingsField> identify_keybindings_field(std::string_view key);
[[nodiscard]] std::optional<ProxySettingsField> identify_proxy_settings_field(std::string_view key);
[[nodiscard]] std::optional<ChannelSettingsField> identify_channel_settings_field(
    std::string_view key);

// Variant names as written ("OneAtATime", "ImmediateStop", "Medium").
[[nodiscard]] std::string_view variant_name(agent::SteeringMode mode);
[[nodiscard]] std::string_view variant_name(agent::FollowUpMode mode);
[[nodiscard]] std::string_view variant_name(EscBehavior behavior);
[[nodiscard]] std::string_view variant_name(llm::ThinkingLevel level);

// Enumeration readers: the exact variant name, or a one-member object whose
// key is the name and whose value is null.
[[nodiscard]] base::json::Result<agent::SteeringMode> read_steering_mode(base::json::Reader& r);
[[nodiscard]] base::json::Result<agent::FollowUpMode> read_follow_up_mode(base::json::Reader& r);
[[nodiscard]] base::json::Result<EscBehavior> read_esc_behavior(base::json::Reader& r);
[[nodiscard]] base::json::Result<llm::ThinkingLevel> read_thinking_level(base::json::Reader& r);

// Record readers: the value must be an object (or the array of its values);
// absent keys take their per-key default; unknown keys are skipped.
[[nodiscard]] base::json::Result<Keybindings> read_keybindings(base::json::Reader& r);
[[nodiscard]] base::json::Result<CompactionSettings> read_compaction_settings(base::json::Reader& r);
[[nodiscard]] base::json::Result<RetrySettings> read_retry_settings(base::json::Reader& r);
[[nodiscard]] base::json::Result<ImageSettings> read_image_settings(base::json::Reader& r);
[[nodiscard]] base::json::Result<ProxySettings> read_proxy_settings(base::json::Reader& r);
[[nodiscard]] base::json::Result<ChannelSettings> read_channel_settings(base::json::Reader& r);

// File writers: every key in table order, null for an optional without value.
// Credentials are written as the record holds them; the settings store hands
// in records whose credentials were moved out first.
void write_value(base::json::Writer& w, const Keybindings& value);
void write_value(base::json::Writer& w, const CompactionSettings& value);
void write_value(base::json::Writer& w, const RetrySettings& value);
void write_value(base::json::Writer& w, const ImageSettings& value);
void write_value(base::json::Writer& w, const ProxySettings& value);
void write_value(base::json::Writer& w, const ChannelSettings& value);

// One member as settings files and command replies write it: the key, then a
// text, flag, integer or 32-bit float (null when not finite) as itself, a
// list of texts as an array, and an absent optional value as null.
template <class Value>
void write_plain_member(base::json::Writer& w, std::string_view key, const Value& value);
// The members keys[i]: values[i] in order (values made with std::tie), or
// with the keys of a record's field table.
template <std::size_t N, class... Values>
void write_plain_members(base::json::Writer& w, const std::string_view (&keys)[N],
                         const std::tuple<const Values&...>& values);
template <std::size_t N, class... Values>
void write_plain_members(base::json::Writer& w, const base::json::RecordShape<N>& shape,
                         const std::tuple<const Values&...>& values);

// Reply writers for the front-end: the file writer's keys in its order, but
// a credential is never included: its key holds null and "<key>_set" after
// it tells whether a value is held (an empty text, a clear, is not).
void write_reply_value(base::json::Writer& w, const ProxySettings& value);
void write_reply_value(base::json::Writer& w, const ChannelSettings& value);

// The compact channel text for the front-end ("null" without a channel).
[[nodiscard]] std::string channel_compact_text(const std::optional<ChannelSettings>& channel);

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class Value>
void write_plain_value(base::json::Writer& w, const Value& value) {
  if constexpr (std::is_same_v<Value, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_integral_v<Value>) {
    w.integer(value);
  } else if constexpr (std::is_same_v<Value, float>) {
    w.float32(value);
  } else if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
    w.begin_array();
    for (const std::string& item : value) w.string(item);
    w.end_array();
  } else if constexpr (kIsOptional<Value>) {
    if (value)
      write_plain_value(w, *value);
    else
      w.null();
  } else {
    static_assert(std::is_convertible_v<const Value&, std::string_view>, "not a plain value");
    w.string(value);
  }
}

template <class KeyAt, class Tuple, std::size_t... I>
void write_plain_members(base::json::Writer& w, KeyAt key_at, const Tuple& values,
                         std::index_sequence<I...>) {
  (write_plain_member(w, key_at(I), std::get<I>(values)), ...);
}
}  // namespace detail

template <class Value>
void write_plain_member(base::json::Writer& w, std::string_view key, const Value& value) {
  w.key(key);
  detail::write_plain_value(w, value);
}

template <std::size_t N, class... Values>
void write_plain_members(base::json::Writer& w, const std::string_view (&keys)[N],
                         const std::tuple<const Values&...>& values) {
  static_assert(sizeof...(Values) == N);
  detail::write_plain_members(w, [&](std::size_t i) { return keys[i]; }, values,
                              std::index_sequence_for<Values...>{});
}

template <std::size_t N, class... Values>
void write_plain_members(base::json::Writer& w, const base::json::RecordShape<N>& shape,
                         const std::tuple<const Values&...>& values) {
  static_assert(sizeof...(Values) == N);
  detail::write_plain_members(w, [&](std::size_t i) { return shape.fields[i].name; }, values,
                              std::index_sequence_for<Values...>{});
}

}  // namespace vorl::core::config
