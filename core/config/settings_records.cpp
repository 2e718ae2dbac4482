// Reading and writing the records nested in settings.json.
#include "core/config/settings_records.hpp"

#include <array>
#include <tuple>

#include "base/json/record.hpp"
#include "core/config/internal/json_helpers.hpp"

namespace vorl::core::config {

namespace {

namespace json = base::json;
using internal::assign;
using internal::kDefaulted;

// Reads and writes the records nested in the settings and the names of their enums. A record's
// shape table gives each key an id by position; read_into starts from a default record and has a
// small function store the value for each id, while write_object pairs the same table with a tie
// of the members. The table, that function, the tie and, where there is one, the field enum must
// therefore keep one order. Replies go through write_reply_value, which names its keys itself and
// turns credentials into flags.
constexpr std::array<std::string_view, 2> kQueueModeNames = {"OneAtATime", "All"};
constexpr std::array<std::string_view, 2> kEscNames = {"AbortAndProcessQueue", "ImmediateStop"};
// read_enum casts a name's position to the enumerator and variant_name goes back the same way, so
// "Medium" at index 2 stands for the level with value 2. A reordered list still compiles but
// changes the meaning of saved files.
constexpr std::array<std::string_view, 5> kThinkingNames = {"Minimal", "Low", "Medium", "High",
                                                            "Xhigh"};

// The ids 0 to 8 index the pointer list in read_keybindings, so both must have the same order.
constexpr json::RecordShape<9> kKeybindingsShape{
    "struct Keybindings",
    {{{"quit", kDefaulted}, {"submit", kDefaulted}, {"new_line", kDefaulted},
      {"history_prev", kDefaulted}, {"history_next", kDefaulted}, {"autocomplete", kDefaulted},
      {"command_palette", kDefaulted}, {"tree_selector", kDefaulted},
      {"skill_selector", kDefaulted}}}};

// There is no field enum for this record; its reader switches on the bare ids 0, 1 and 2.
constexpr json::RecordShape<3> kCompactionShape{
    "struct CompactionSettings",
    {{{"enabled", kDefaulted}, {"threshold", kDefaulted}, {"keep_recent_tokens", kDefaulted}}}};

constexpr json::RecordShape<4> kRetryShape{
    "struct RetrySettings",
    {{{"enabled", kDefaulted}, {"max_retries", kDefaulted}, {"base_delay_ms", kDefaulted},
      {"max_delay_ms", kDefaulted}}}};

constexpr json::RecordShape<3> kImagesShape{
    "struct ImageSettings",
    {{{"auto_resize", kDefaulted}, {"max_width", kDefaulted}, {"max_height", kDefaulted}}}};

// The ids are cast to ProxySettingsField, both for reading and for looking up a key; "port" is 3.
constexpr json::RecordShape<6> kProxyShape{
    "struct ProxySettings",
    {{{"enabled", kDefaulted}, {"proxy_type", kDefaulted}, {"host", kDefaulted},
      {"port", kDefaulted}, {"username", kDefaulted}, {"password", kDefaulted}}}};

// The order must follow ChannelSettingsField, from "name" as 0 to "allowed_senders" as 9.
constexpr json::RecordShape<10> kChannelShape{
    "struct ChannelSettings",
    {{{"name", kDefaulted}, {"enabled", kDefaulted}, {"connection_mode", kDefaulted},
      {"app_id", kDefaulted}, {"app_secret", kDefaulted}, {"encrypt_key", kDefaulted},
      {"verification_token", kDefaulted}, {"webhook_path", kDefaulted}, {"domain", kDefaulted},
      {"allowed_senders", kDefaulted}}}};

template <class Enum, std::size_t N>
std::optional<Enum> identify(const json::RecordShape<N>& shape, std::string_view key) {
  std::size_t id = shape.id(key);
  // An unknown key gets N, one past the last id, which must not be cast to an enumerator.
  if (id == N) return std::nullopt;
  return static_cast<Enum>(id);
}

template <class Enum, std::size_t N>
json::Result<Enum> read_enum(json::Reader& r, const std::array<std::string_view, N>& names) {
  // The names are the only accepted values; one outside the list comes back as an error and never
  // reaches the cast.
  auto index = r.read_variant(names);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<Enum>(*index);
}

template <class Record, std::size_t N, class OnField>
json::Result<Record> read_into(json::Reader& r, const json::RecordShape<N>& shape, Record record,
                               OnField on_field) {
  // `record` is this function's own copy, changed in place field by field. Fields missing from the
  // text keep the values the caller passed in, and after an error the partly filled copy is lost.
  auto read = json::read_record(r, shape, [&](json::Reader& fr, std::size_t id) {
    return on_field(fr, id, record);
  });
  if (!read) return std::unexpected(std::move(read).error());
  return record;
}

// The record as an object whose keys are its reader's field names, in order.
template <std::size_t N, class... Values>
void write_object(json::Writer& w, const json::RecordShape<N>& shape,
                  const std::tuple<const Values&...>& values) {
  w.begin_object();
  // The values are references made by std::tie, matched to the table's names by position alone.
  write_plain_members(w, shape, values);
  w.end_object();
}

}  // namespace

// The three lookups use the tables that the readers use, so a key is known here exactly when its
// reader knows it.
std::optional<KeybindingsField> identify_keybindings_field(std::string_view key) {
  return identify<KeybindingsField>(kKeybindingsShape, key);
}
std::optional<ProxySettingsField> identify_proxy_settings_field(std::string_view key) {
  return identify<ProxySettingsField>(kProxyShape, key);
}
std::optional<ChannelSettingsField> identify_channel_settings_field(std::string_view key) {
  return identify<ChannelSettingsField>(kChannelShape, key);
}

std::string_view variant_name(agent::SteeringMode mode) {
  // There is no range check: the mode must be one of the two values that have a name in the table.
  return kQueueModeNames[static_cast<std::size_t>(mode)];
}
std::string_view variant_name(agent::FollowUpMode mode) {
  return kQueueModeNames[static_cast<std::size_t>(mode)];
}
std::string_view variant_name(EscBehavior behavior) {
  return kEscNames[static_cast<std::size_t>(behavior)];
}
std::string_view variant_name(llm::ThinkingLevel level) {
  // Needs a level from 0 to 4, since the table has five names.
  return kThinkingNames[static_cast<std::size_t>(level)];
}

json::Result<agent::SteeringMode> read_steering_mode(json::Reader& r) {
  return read_enum<agent::SteeringMode>(r, kQueueModeNames);
}
json::Result<agent::FollowUpMode> read_follow_up_mode(json::Reader& r) {
  // Both queue modes share one name table but stay separate types, so a new name would apply to
  // both.
  return read_enum<agent::FollowUpMode>(r, kQueueModeNames);
}
json::Result<EscBehavior> read_esc_behavior(json::Reader& r) {
  return read_enum<EscBehavior>(r, kEscNames);
}
json::Result<llm::ThinkingLevel> read_thinking_level(json::Reader& r) {
  return read_enum<llm::ThinkingLevel>(r, kThinkingNames);
}

json::Result<Keybindings> read_keybindings(json::Reader& r) {
  return read_into(r, kKeybindingsShape, Keybindings{},
                   [](json::Reader& fr, std::size_t id, Keybindings& k) -> json::Result<void> {
                     // The id picks the member to fill: "new_line" has id 2 and so selects
                     // &k.new_line. Since all members have the same type, one call can serve them
                     // all, but a swapped pair would not be caught by the compiler.
                     std::optional<std::string>* fields[] = {
                         &k.quit,           &k.submit,       &k.new_line,
                         &k.history_prev,   &k.history_next, &k.autocomplete,
                         &k.command_palette, &k.tree_selector, &k.skill_selector};
                     return assign(*fields[id], internal::read_optional_string(fr));
                   });
}

json::Result<CompactionSettings> read_compaction_settings(json::Reader& r) {
  return read_into(r, kCompactionShape, CompactionSettings{},
                   [](json::Reader& fr, std::size_t id, CompactionSettings& c) -> json::Result<void> {
                     switch (id) {
                       case 0: return assign(c.enabled, fr.read_bool());
                       case 1: return assign(c.threshold, fr.read_f32());
                       // The default label stands for id 2, the last field. If the table grows,
                       // the new id would also land here and overwrite keep_recent_tokens unless
                       // it gets a case of its own.
                       default: return assign(c.keep_recent_tokens, fr.read_u64());
                     }
                   });
}

json::Result<RetrySettings> read_retry_settings(json::Reader& r) {
  return read_into(r, kRetryShape, RetrySettings{},
                   [](json::Reader& fr, std::size_t id, RetrySettings& s) -> json::Result<void> {
                     switch (id) {
                       case 0: return assign(s.enabled, fr.read_bool());
                       case 1: return assign(s.max_retries, fr.read_u32());
                       case 2: return assign(s.base_delay_ms, fr.read_u64());
                       // Takes id 3, and any id added later, so a new field needs its own case
                       // above.
                       default: return assign(s.max_delay_ms, fr.read_u64());
                     }
                   });
}

json::Result<ImageSettings> read_image_settings(json::Reader& r) {
  // An images object that leaves out auto_resize reads as true, whatever a default-made
  // ImageSettings holds. For example {"max_width": 800} gives auto_resize true. When the whole
  // images object is absent, this function is not called and the default record stays.
  ImageSettings present;
  present.auto_resize = true;
  return read_into(r, kImagesShape, present,
                   [](json::Reader& fr, std::size_t id, ImageSettings& s) -> json::Result<void> {
                     switch (id) {
                       case 0: return assign(s.auto_resize, fr.read_bool());
                       case 1: return assign(s.max_width, internal::read_optional_u32(fr));
                       // Stands for id 2, the last field of the table.
                       default: return assign(s.max_height, internal::read_optional_u32(fr));
                     }
                   });
}

json::Result<ProxySettings> read_proxy_settings(json::Reader& r) {
  return read_into(r, kProxyShape, ProxySettings{},
                   [](json::Reader& fr, std::size_t id, ProxySettings& p) -> json::Result<void> {
                     switch (static_cast<ProxySettingsField>(id)) {
                       case ProxySettingsField::Enabled: return assign(p.enabled, fr.read_bool());
                       case ProxySettingsField::ProxyType:
                         return assign(p.proxy_type, fr.read_string());
                       case ProxySettingsField::Host: return assign(p.host, fr.read_string());
                       // A 16-bit read, so the largest port that fits is 65535.
                       case ProxySettingsField::Port: return assign(p.port, fr.read_u16());
                       case ProxySettingsField::Username:
                         return assign(p.username, internal::read_optional_string(fr));
                       case ProxySettingsField::Password:
                         return assign(p.password, internal::read_optional_string(fr));
                     }
                     // Reached only for an id without a case; the record is left as it was.
                     return {};
                   });
}

// Reads one entry of the channel list; settings.cpp passes this function to read_list, which is
// why it takes only the reader.
json::Result<ChannelSettings> read_channel_settings(json::Reader& r) {
  return read_into(
      r, kChannelShape, ChannelSettings{},
      [](json::Reader& fr, std::size_t id, ChannelSettings& c) -> json::Result<void> {
        using F = ChannelSettingsField;
        switch (static_cast<F>(id)) {
          case F::Name: return assign(c.name, fr.read_string());
          case F::Enabled: return assign(c.enabled, fr.read_bool());
          case F::ConnectionMode: return assign(c.connection_mode, fr.read_string());
          case F::AppId: return assign(c.app_id, internal::read_optional_string(fr));
          // The credentials are read like other optional texts, so an older file that still holds
          // them in plain form loads without special handling.
          case F::AppSecret: return assign(c.app_secret, internal::read_optional_string(fr));
          case F::EncryptKey: return assign(c.encrypt_key, internal::read_optional_string(fr));
          case F::VerificationToken:
            return assign(c.verification_token, internal::read_optional_string(fr));
          case F::WebhookPath: return assign(c.webhook_path, internal::read_optional_string(fr));
          case F::Domain: return assign(c.domain, fr.read_string());
          case F::AllowedSenders: return assign(c.allowed_senders, internal::read_string_list(fr));
        }
        // As in the proxy reader, only an id that matches no case gets here.
        return {};
      });
}

void write_value(json::Writer& w, const Keybindings& k) {
  // The tie must list the members in table order. They all have one type, so a wrong order would
  // compile and save keys under each other's names.
  write_object(w, kKeybindingsShape,
               std::tie(k.quit, k.submit, k.new_line, k.history_prev, k.history_next,
                        k.autocomplete, k.command_palette, k.tree_selector, k.skill_selector));
}

void write_value(json::Writer& w, const CompactionSettings& c) {
  write_object(w, kCompactionShape, std::tie(c.enabled, c.threshold, c.keep_recent_tokens));
}

void write_value(json::Writer& w, const RetrySettings& s) {
  write_object(w, kRetryShape,
               std::tie(s.enabled, s.max_retries, s.base_delay_ms, s.max_delay_ms));
}

void write_value(json::Writer& w, const ImageSettings& s) {
  write_object(w, kImagesShape, std::tie(s.auto_resize, s.max_width, s.max_height));
}

// Writes the username and password as held. Use it for the file, and write_reply_value for
// anything sent to the front-end.
void write_value(json::Writer& w, const ProxySettings& p) {
  write_object(w, kProxyShape,
               std::tie(p.enabled, p.proxy_type, p.host, p.port, p.username, p.password));
}

void write_value(json::Writer& w, const ChannelSettings& c) {
  // Includes app_secret, encrypt_key and verification_token as held, so this form must not be used
  // for replies.
  write_object(w, kChannelShape,
               std::tie(c.name, c.enabled, c.connection_mode, c.app_id, c.app_secret,
                        c.encrypt_key, c.verification_token, c.webhook_path, c.domain,
                        c.allowed_senders));
}

namespace {

// A credential in a reply: null, then whether a value is held (a clear is not).
void write_credential_flag(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  w.null();
  // The key is copied into a string because a string_view cannot be joined with + here. A held
  // password gives "password": null, "password_set": true.
  w.key(std::string(key) + "_set");
  // Having no value and holding an empty text both give false.
  w.boolean(value.has_value() && !value->empty());
}

}  // namespace

void write_reply_value(json::Writer& w, const ProxySettings& p) {
  w.begin_object();
  // The keys are listed by hand because the shape table includes "password", which must not go
  // through the plain writer.
  write_plain_members(w, {"enabled", "proxy_type", "host", "port", "username"},
                      std::tie(p.enabled, p.proxy_type, p.host, p.port, p.username));
  write_credential_flag(w, "password", p.password);
  w.end_object();
}

void write_reply_value(json::Writer& w, const ChannelSettings& c) {
  w.begin_object();
  // The plain members are written in two groups so that the three credentials keep the place they
  // have in the file. A new credential belongs with the flags, not in either list.
  write_plain_members(w, {"name", "enabled", "connection_mode", "app_id"},
                      std::tie(c.name, c.enabled, c.connection_mode, c.app_id));
  write_credential_flag(w, "app_secret", c.app_secret);
  write_credential_flag(w, "encrypt_key", c.encrypt_key);
  write_credential_flag(w, "verification_token", c.verification_token);
  write_plain_members(w, {"webhook_path", "domain", "allowed_senders"},
                      std::tie(c.webhook_path, c.domain, c.allowed_senders));
  w.end_object();
}

std::string channel_compact_text(const std::optional<ChannelSettings>& channel) {
  // No channel gives the JSON text null, so the caller gets valid JSON in both cases.
  if (!channel) return "null";
  json::Writer w(json::Style::Compact);
  // Uses the reply form, so the text shows whether credentials are set but not what they are.
  write_reply_value(w, *channel);
  return w.take();
}

}  // namespace vorl::core::config
