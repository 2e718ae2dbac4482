// Loading and saving models.json. Blocking: call off the GTK main thread.
// One process-wide lock covers every load, save and update, so a reader
// never meets a half-made change and two edits never lose one another.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/config/core_error.hpp"
#include "core/config/models.hpp"

namespace vorl::core::config {

// Reads the catalogue. Only when there is no file at all (ENOENT) is the
// built-in catalogue saved (under the same lock) and answered. A file that
// exists but cannot be read is Io, one that does not parse is Serialization;
// it is left as it is.
[[nodiscard]] std::expected<ModelsConfig, CoreError> load_models_config();

// Writes the whole catalogue atomically. An old file that does not load is
// first kept as models.json.broken-<time>.
[[nodiscard]] std::expected<void, CoreError> save_models_config(const ModelsConfig& config);

// The catalogue this process last loaded or saved at models_config_path(),
// for readers that need it often without parsing the file each time; none
// before the first load or save, or once the home folder has moved.
// Thread-safe.
[[nodiscard]] std::optional<ModelsConfig> held_models_config();

// An edit of the loaded catalogue: nothing to save it, or the text that
// refuses it (the catalogue is then not saved).
using ModelsEdit = std::function<std::expected<void, std::string>(ModelsConfig&)>;

// Loads, edits and saves the catalogue under the lock. Answers the load or
// save error's display text, or the edit's refusal.
[[nodiscard]] std::expected<void, std::string> update_models_config(const ModelsEdit& edit);

}  // namespace vorl::core::config
