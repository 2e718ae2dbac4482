// Masks for the platform's reply texts before they reach a log line or an
// error text: the values of credential keys ("tenant_access_token") are
// replaced, everything else is kept as it came.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorl::app::feishu {

inline constexpr std::string_view kMaskPlaceholder = "***";

// Gets the JSON text of a member's value and answers the JSON text to put in
// its place.
using ValueMask = std::function<std::string(std::string_view value_json)>;

// The placeholder as a JSON string, whatever the value was.
[[nodiscard]] std::string placeholder_value(std::string_view value_json);

// A JSON text has the value of every member named `key`, at any depth,
// replaced by `mask`; the rest of the text is kept byte for byte. Any other
// text (HTML, cut-off JSON) gets a plain mask: after each occurrence of `key`,
// an optional closing quote, a ':' or '=' and the value that follows (quoted,
// or up to the next separator) become the placeholder.
[[nodiscard]] std::string mask_reply(std::string_view text, std::string_view key,
                                     const ValueMask& mask = placeholder_value);

// The reply with its tenant access tokens masked.
[[nodiscard]] std::string mask_token_reply(std::string_view text);

}  // namespace vorl::app::feishu
