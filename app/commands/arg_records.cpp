// Readers of the argument records, each a table of its fields in declared
// order (which is also the order of the array form).
#include "app/commands/arg_records.hpp"

#include "app/commands/record_reader.hpp"

namespace vorl::app::commands {
namespace json = base::json;

namespace {

// Turns JSON values into argument structs by way of one constant table per struct. A table row
// ties a key and a required flag to a store function made from a member pointer and a value
// reader; each public reader passes its table, with the type name for error texts, to
// read_record_value. Moving a row changes both which array position fills the member and which
// missing key is reported first.
template <typename R>
using F = RecordField<R>;
// Member and reader are template arguments, so rows for bool, string and integer members still
// share one row type.
#define VORL_FIELD(R, key, required, member, reader) \
  F<R> { key, required, &store_field<&R::member, reader> }

// Keep the array size equal to the number of rows, since a larger size would add blank rows. The
// optional keys still take a place in the array form, so five elements are refused.
const std::array<F<ProxyConfig>, 6> kProxyFields{{
    VORL_FIELD(ProxyConfig, "enabled", true, enabled, flag_value),
    VORL_FIELD(ProxyConfig, "type", true, type, text_value),
    VORL_FIELD(ProxyConfig, "host", true, host, text_value),
    VORL_FIELD(ProxyConfig, "port", true, port, small_count_value),
    VORL_FIELD(ProxyConfig, "username", false, username, text_value),
    VORL_FIELD(ProxyConfig, "password", false, password, text_value),
}};

const std::array<F<NewSessionOptions>, 3> kNewSessionFields{{
    VORL_FIELD(NewSessionOptions, "tools", true, tools, text_list_value),
    VORL_FIELD(NewSessionOptions, "skills", true, skills, text_list_value),
    VORL_FIELD(NewSessionOptions, "load_memory", true, load_memory, flag_value),
}};

const std::array<F<ImageInput>, 2> kImageFields{{
    VORL_FIELD(ImageInput, "data", true, data, text_value),
    VORL_FIELD(ImageInput, "mime_type", true, mime_type, text_value),
}};

// x and y may be negative; width and height go through the unsigned reader, which refuses -1.
const std::array<F<BrowserBounds>, 4> kBoundsFields{{
    VORL_FIELD(BrowserBounds, "x", true, x, integer_value),
    VORL_FIELD(BrowserBounds, "y", true, y, integer_value),
    VORL_FIELD(BrowserBounds, "width", true, width, count_value),
    VORL_FIELD(BrowserBounds, "height", true, height, count_value),
}};

#undef VORL_FIELD

}  // namespace

json::Result<ProxyConfig> read_proxy_config_from_value(const nlohmann::json& value) {
  return read_record_value(value, "struct ProxyConfig", kProxyFields);
}

json::Result<NewSessionOptions> read_new_session_options_from_value(const nlohmann::json& value) {
  return read_record_value(value, "struct NewSessionOptions", kNewSessionFields);
}

json::Result<ImageInput> read_image_input_from_value(const nlohmann::json& value) {
  return read_record_value(value, "struct ImageInput", kImageFields);
}

json::Result<BrowserBounds> read_browser_bounds_from_value(const nlohmann::json& value) {
  return read_record_value(value, "struct BrowserBounds", kBoundsFields);
}

}  // namespace vorl::app::commands
