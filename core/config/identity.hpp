// The current identity: the raw "current_identity" text of settings.json,
// which names the identity's folder inside the agent folder.
#pragma once

#include <string>
#include <string_view>

namespace vorl::core::config {

inline constexpr std::string_view kDefaultIdentity = "default";

// True when `name` can stand as one folder name inside the agent folder: not
// empty, no "/", not "." or "..", no NUL byte.
[[nodiscard]] bool is_safe_identity_name(std::string_view name);

// The "current_identity" string of `settings_text` (one JSON object; trailing
// white space allowed), or "default" when the text is not such an object, the
// key is missing or not a string, or the name is not safe (logged as a warning).
[[nodiscard]] std::string identity_from_settings_text(std::string_view settings_text);

// identity_from_settings_text of settings.json; "default" when the file cannot
// be read. Never fails; start-up and every identity path use it. Reads the
// file afresh on each call.
[[nodiscard]] std::string read_current_identity();

}  // namespace vorl::core::config
