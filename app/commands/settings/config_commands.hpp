// The configuration commands: the settings as the window reads them (secrets
// only as "<key>_set" flags), the model catalogue's list, additions, edits and
// deletions, and the automatic-compaction switch. Catalogue edits go through
// update_models_config, so two at once never lose one; the running agent is
// never touched (selecting a model again gives it the edit).
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

// The settings as settings.json orders them, its number forms kept.
[[nodiscard]] CommandReply get_settings_command(const CommandInput& in);
// The catalogue read afresh, as providers_to_json writes it (keys in file
// order, prices as 32-bit floats).
[[nodiscard]] CommandReply get_models_config_command(const CommandInput& in);
[[nodiscard]] CommandResult add_custom_model_command(const CommandInput& in);
[[nodiscard]] CommandResult update_model_command(const CommandInput& in);
[[nodiscard]] CommandResult delete_model_command(const CommandInput& in);
[[nodiscard]] CommandResult set_compaction_enabled_command(const CommandInput& in);

}  // namespace vorl::app::commands
