// Loading and saving settings.json. Blocking: call off the GTK main thread.
// Saves are whole-file atomic rewrites; the credentials go to the credential
// store and the file holds null for them.
#pragma once

#include <expected>

#include "core/config/core_error.hpp"
#include "core/config/settings.hpp"

namespace vorl::core::config {

// Reads settings.json; when there is none (ENOENT), saves and answers the
// defaults. A file that exists but cannot be read is Io, one that does not
// parse is Serialization; the file is left as it is. Credentials without value
// are filled from the store; ones found in clear are moved into the store and
// the file is rewritten with null once the store has taken them.
[[nodiscard]] std::expected<Settings, CoreError> load_settings();

// Writes the whole record, keeping the old file's `current_identity` member.
// An old file that does not load is first kept as settings.json.broken-<time>.
// Saves in the process take one lock from the read of the old file to the
// write, so concurrent saves each see the file the other left.
[[nodiscard]] std::expected<void, CoreError> save_settings(const Settings& settings);

}  // namespace vorl::core::config
