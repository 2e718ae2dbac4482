// Path operations of the folder tree.
#include "core/config/paths.hpp"

#include "core/config/home.hpp"
#include "core/config/identity.hpp"

namespace vorl::core::config {

// Joins fixed names onto state_root_dir(): settings and models go straight into the agent folder,
// the rest below the current identity's folder.
std::filesystem::path agent_dir() { return state_root_dir() / "agent"; }
std::filesystem::path settings_path() { return agent_dir() / "settings.json"; }
std::filesystem::path models_config_path() { return agent_dir() / "models.json"; }

// Asks for the identity on each call, so paths fetched before and after a switch can belong to
// different identities.
std::filesystem::path identity_dir() { return agent_dir() / read_current_identity(); }
std::filesystem::path sessions_dir() { return identity_dir() / "sessions"; }
std::filesystem::path export_dir() { return identity_dir() / "export"; }
std::filesystem::path memory_dir() { return identity_dir() / "memory"; }
std::filesystem::path workdir_dir() { return identity_dir() / "workdir"; }

}  // namespace vorl::core::config
