// Moving the settings' secrets between the record in memory and the
// credential store, so settings.json holds null in their place.
#pragma once

#include <string>
#include <string_view>

#include "core/config/settings.hpp"

namespace vorl::core::config {

// Store entry names: "proxy/password", "channel/<name>/<key>".
[[nodiscard]] std::string proxy_password_entry();
[[nodiscard]] std::string channel_entry(std::string_view channel_name, std::string_view key);

// In memory a credential without value is one the store keeps (or that was
// never set, or that is unknown because the store did not answer); an empty
// text is one the user cleared. Only a clear removes a store entry.

// Fills every credential without value (or empty, which a file never means
// as a clear) from its store entry; values read from the file are kept. A store that does not answer leaves them without value;
// calling this again on the held record fetches them once it answers.
[[nodiscard]] Settings load_credentials(Settings settings);

// Offers every clear credential to the store; true when it took at least one,
// so the file should be rewritten. Refusals are logged; the values stay.
[[nodiscard]] bool move_clear_credentials_to_store(const Settings& settings);

// Writes each credential that holds a value to the store, removes the
// entries of cleared ones and leaves those without value alone. Answers the record to write to the file:
// credentials null, except a value the store refused that `in_file` (the
// file about to be replaced) already holds in clear — that one stays where it
// is until a store answers. A refused new value is kept for the session only.
// Both cases are logged as warnings, without the secret.
[[nodiscard]] Settings store_credentials(const Settings& settings, const Settings* in_file);

}  // namespace vorl::core::config
