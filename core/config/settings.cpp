// Reading and writing settings.json's root record.
#include "core/config/settings.hpp"

#include <tuple>

#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "core/config/internal/json_helpers.hpp"

namespace vorl::core::config {

namespace {

namespace json = base::json;
using internal::assign;
using internal::kDefaulted;

// Turns settings.json text into a Settings record and back, and builds the reply text for the
// front-end. A key's position in this table is its id: read_record passes the id on, it is cast to
// SettingsField, and read_field fills the matching member. The table must therefore keep the order
// of that enum, "active_provider" being 0 and "theme" 20. Both kinds of output go through
// write_settings_members and differ in style and in how the proxy and the channels are written.
constexpr json::RecordShape<21> kSettingsShape{
    "struct Settings",
    {{{"active_provider", kDefaulted},        {"active_model", kDefaulted},
      {"active_api_type", kDefaulted},        {"default_context_tokens", kDefaulted},
      {"default_thinking_level", kDefaulted}, {"keybindings", kDefaulted},
      {"compaction", kDefaulted},             {"retry", kDefaulted},
      {"images", kDefaulted},                 {"skills", kDefaulted},
      {"shell_command_prefix", kDefaulted},   {"steering_mode", kDefaulted},
      {"follow_up_mode", kDefaulted},         {"extensions", kDefaulted},
      {"enable_skill_commands", kDefaulted},  {"block_images", kDefaulted},
      {"esc_behavior", kDefaulted},           {"proxy", kDefaulted},
      {"channels", kDefaulted},               {"language", kDefaulted},
      {"theme", kDefaulted}}}};

json::Result<nlohmann::json> read_extensions(json::Reader& r) {
  // Starts as an object because a default-made json value is null; an empty map must come out as
  // {}.
  nlohmann::json map = nlohmann::json::object();
  auto done = json::read_map(r, [&](std::string&& key, json::Reader& vr) -> json::Result<void> {
    auto value = json::read_json_value(vr);
    if (!value) return std::unexpected(std::move(value).error());
    // The value is kept whatever its shape. A key that arrives twice ends with the later value.
    map[std::move(key)] = std::move(*value);
    return {};
  });
  if (!done) return std::unexpected(std::move(done).error());
  return map;
}

// Reads the value of one field and stores it in its member. A new setting needs a matching entry
// in the enum, in the table, here and in write_settings_members.
json::Result<void> read_field(json::Reader& r, SettingsField field, Settings& s) {
  using F = SettingsField;
  // There is no default label, so the compiler can warn when an enumerator has no case.
  switch (field) {
    case F::ActiveProvider: return assign(s.active_provider, internal::read_optional_string(r));
    case F::ActiveModel: return assign(s.active_model, internal::read_optional_string(r));
    case F::ActiveApiType: return assign(s.active_api_type, internal::read_optional_string(r));
    case F::DefaultContextTokens: return assign(s.default_context_tokens, r.read_u32());
    case F::DefaultThinkingLevel: return assign(s.default_thinking_level, read_thinking_level(r));
    case F::Keybindings: return assign(s.keybindings, read_keybindings(r));
    case F::Compaction: return assign(s.compaction, read_compaction_settings(r));
    case F::Retry: return assign(s.retry, read_retry_settings(r));
    case F::Images: return assign(s.images, read_image_settings(r));
    case F::Skills: return assign(s.skills, internal::read_string_list(r));
    case F::ShellCommandPrefix:
      return assign(s.shell_command_prefix, internal::read_optional_string(r));
    case F::SteeringMode: return assign(s.steering_mode, read_steering_mode(r));
    case F::FollowUpMode: return assign(s.follow_up_mode, read_follow_up_mode(r));
    case F::Extensions: return assign(s.extensions, read_extensions(r));
    case F::EnableSkillCommands: return assign(s.enable_skill_commands, r.read_bool());
    case F::BlockImages: return assign(s.block_images, r.read_bool());
    case F::EscBehavior: return assign(s.esc_behavior, read_esc_behavior(r));
    case F::Proxy: return assign(s.proxy, read_proxy_settings(r));
    case F::Channels:
      return assign(s.channels, json::read_list<ChannelSettings>(r, read_channel_settings));
    case F::Language: return assign(s.language, r.read_string());
    case F::Theme: return assign(s.theme, r.read_string());
  }
  // Reached only when the id matches no enumerator; nothing is read from the reader then.
  return {};
}

template <class Record>
void write_member(json::Writer& w, std::string_view key, const Record& value) {
  w.key(key);
  // The overload is picked by the record's type, so a new nested record needs its own write_value.
  write_value(w, value);
}

// How the records that hold credentials are written: as held (the file,
// whose credentials were moved out first), or as "<key>_set" flags (replies).
enum class CredentialForm { AsHeld, AsFlags };

template <class Record>
void write_settings_record(json::Writer& w, const Record& value, CredentialForm form) {
  // An ordinary `if`, so both branches are compiled for each record type: it must have write_value
  // and write_reply_value alike.
  if (form == CredentialForm::AsHeld) {
    write_value(w, value);
  } else {
    write_reply_value(w, value);
  }
}

void write_channels_member(json::Writer& w, const std::vector<ChannelSettings>& channels, CredentialForm form) {
  w.key("channels");
  w.begin_array();
  // Every channel gets the same form, so a reply never mixes held credentials with flags. With no
  // channels the member is still written, as [].
  for (const auto& channel : channels) write_settings_record(w, channel, form);
  w.end_array();
}

void write_extensions_member(json::Writer& w, const nlohmann::json& extensions) {
  w.key("extensions");
  // Anything but an object, such as null, is written as {}, because read_extensions expects a map
  // when the file is loaded again.
  if (extensions.is_object()) {
    json::write_value(w, extensions);
  } else {
    w.begin_object();
    w.end_object();
  }
}

// The 21 members in table order.
void write_settings_members(json::Writer& w, const Settings& s, CredentialForm form) {
  // Names and values are paired by position, so the list and the tie must be changed together.
  write_plain_members(w,
                      {"active_provider", "active_model", "active_api_type",
                       "default_context_tokens"},
                      std::tie(s.active_provider, s.active_model, s.active_api_type,
                               s.default_context_tokens));
  // Enums go out under the names that their readers accept, not as numbers.
  write_plain_member(w, "default_thinking_level", variant_name(s.default_thinking_level));
  write_member(w, "keybindings", s.keybindings);
  write_member(w, "compaction", s.compaction);
  write_member(w, "retry", s.retry);
  write_member(w, "images", s.images);
  write_plain_members(w, {"skills", "shell_command_prefix"},
                      std::tie(s.skills, s.shell_command_prefix));
  write_plain_member(w, "steering_mode", variant_name(s.steering_mode));
  write_plain_member(w, "follow_up_mode", variant_name(s.follow_up_mode));
  write_extensions_member(w, s.extensions);
  write_plain_members(w, {"enable_skill_commands", "block_images"},
                      std::tie(s.enable_skill_commands, s.block_images));
  write_plain_member(w, "esc_behavior", variant_name(s.esc_behavior));
  w.key("proxy");
  // The proxy and the channels are the records that hold credentials, so only they take the form.
  write_settings_record(w, s.proxy, form);
  write_channels_member(w, s.channels, form);
  write_plain_members(w, {"language", "theme"}, std::tie(s.language, s.theme));
}

}  // namespace

std::optional<SettingsField> identify_settings_field(std::string_view key) {
  std::size_t id = kSettingsShape.id(key);
  // An unknown key gets the number of fields as its id, here 21, one past the last valid id.
  if (id == kSettingsShape.fields.size()) return std::nullopt;
  return static_cast<SettingsField>(id);
}

// Gives Medium as the thinking level, while reading a file that lacks the key gives Minimal.
Settings default_settings() { return Settings{}; }

json::Result<Settings> read_settings_json(std::string_view text) {
  return json::parse_text(text, [](json::Reader& r) -> json::Result<Settings> {
    // The file holds one object; the positional array form is not accepted here.
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    if (*kind != json::Kind::Object) {
      // begin_object is called on the wrong kind, such as a list, to get the reader's own error.
      // The fixed message stands in should the call succeed, since there would be no error() to
      // take.
      auto refused = r.begin_object(kSettingsShape.expected);
      return std::unexpected(refused ? json::Error("expected an object") : refused.error());
    }
    Settings settings;
    // Must come before the record is read, so that a level given in the text replaces it.
    settings.default_thinking_level = llm::ThinkingLevel::Minimal;
    // The fields are written into `settings` as they are read; after an error the half-filled
    // record is dropped and only the error is returned.
    auto read = json::read_record(r, kSettingsShape, [&](json::Reader& fr, std::size_t id) {
      return read_field(fr, static_cast<SettingsField>(id), settings);
    });
    if (!read) return std::unexpected(std::move(read).error());
    return settings;
  });
}

std::string write_settings_json(const Settings& settings) {
  return write_settings_json(settings, nullptr);
}

// Credentials are written just as `s` holds them, so a caller that wants them kept out of the file
// must clear them first.
std::string write_settings_json(const Settings& s, const nlohmann::json* current_identity) {
  json::Writer w(json::Style::Pretty);
  w.begin_object();
  write_settings_members(w, s, CredentialForm::AsHeld);
  // A null pointer leaves the member out, which differs from a pointer to a JSON null, where the
  // key is still written. It comes after all settings, and read_settings_json skips it.
  if (current_identity != nullptr) {
    w.key("current_identity");
    json::write_value(w, *current_identity);
  }
  w.end_object();
  return w.take();
}

std::string settings_reply_text(const Settings& s) {
  json::Writer w(json::Style::Compact);
  w.begin_object();
  // AsFlags is what keeps credentials out of the reply; with AsHeld they would be sent to the
  // front-end.
  write_settings_members(w, s, CredentialForm::AsFlags);
  w.end_object();
  return w.take();
}

}  // namespace vorl::core::config
