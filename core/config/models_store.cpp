// The catalogue file on disk.
#include "core/config/models_store.hpp"

#include <filesystem>
#include <mutex>

#include "base/locked.hpp"
#include "core/config/broken_file.hpp"
#include "core/config/models_json.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "vorl_ai_core::config::models";

// Sets the old file aside when it exists but does not load.
std::expected<void, CoreError> guard_old_file(const fs::path& path) {
  // With nothing at the path there is no content to preserve.
  if (!entry_exists(path)) return {};
  auto text = read_text_file(path);
  std::string reason;
  if (text) {
    auto config = read_models_json(*text);
    // A file that loads is left in place, because the coming save may replace it.
    if (config) return {};
    reason = config.error().to_string();
  } else {
    reason = text.error().message;
  }
  // If the broken file cannot be moved away, the save stops here, before anything overwrites it.
  if (auto aside = set_aside_broken_file(path, reason, kLogTarget); !aside) {
    return std::unexpected(CoreError::io(std::move(aside).error()));
  }
  return {};
}

// The catalogue last loaded or saved, with the path it belongs to, so that a later change of path
// can be noticed.
struct HeldCatalogue {
  fs::path path;
  ModelsConfig config;
};

base::Locked<std::optional<HeldCatalogue>>& held_slot() {
  static base::Locked<std::optional<HeldCatalogue>> slot;
  return slot;
}

void hold(const fs::path& path, const ModelsConfig& config) {
  *held_slot().lock() = HeldCatalogue{path, config};
}

// Serialises whole load, save and edit operations, file access included. The held slot has its own
// lock, so `held_models_config` need not wait for the disk.
std::mutex& catalogue_lock() {
  static std::mutex lock;
  return lock;
}

// The caller must hold `catalogue_lock`. The old file is checked before the write, and the slot is
// updated only after the write succeeded, so it never holds a catalogue that failed to save.
std::expected<void, CoreError> save_unlocked(const ModelsConfig& config) {
  const fs::path path = models_config_path();
  if (path.has_parent_path()) {
    if (auto made = base::create_private_dirs(path.parent_path()); !made) {
      return std::unexpected(CoreError::io(std::move(made).error()));
    }
  }
  if (auto guarded = guard_old_file(path); !guarded) return guarded;
  if (auto written = base::write_file_atomic(path, write_models_json(config)); !written) {
    return std::unexpected(CoreError::io(std::move(written).error()));
  }
  hold(path, config);
  return {};
}

// The caller must hold `catalogue_lock`. A missing file is created from the built-in catalogue,
// and failing to save it fails the load. A file that does not parse is an error and stays where it
// is.
std::expected<ModelsConfig, CoreError> load_unlocked() {
  const fs::path path = models_config_path();
  if (is_missing(path)) {
    ModelsConfig built_in = default_models_config();
    if (auto saved = save_unlocked(built_in); !saved) {
      return std::unexpected(std::move(saved).error());
    }
    return built_in;
  }
  auto text = read_text_file(path);
  if (!text) return std::unexpected(CoreError::io(std::move(text).error()));
  auto config = read_models_json(*text);
  if (!config) return std::unexpected(CoreError::serialization(config.error().to_string()));
  // Has to come before the return, which moves the catalogue out.
  hold(path, *config);
  return std::move(*config);
}

}  // namespace

std::expected<ModelsConfig, CoreError> load_models_config() {
  std::lock_guard guard(catalogue_lock());
  return load_unlocked();
}

std::expected<void, CoreError> save_models_config(const ModelsConfig& config) {
  std::lock_guard guard(catalogue_lock());
  return save_unlocked(config);
}

// `edit` runs with the lock held and must not call the load, save or update functions here: the
// mutex is not recursive. When `edit` fails, its changes are discarded unsaved.
std::expected<void, std::string> update_models_config(const ModelsEdit& edit) {
  std::lock_guard guard(catalogue_lock());
  auto config = load_unlocked();
  if (!config) return std::unexpected(config.error().to_string());
  if (auto edited = edit(*config); !edited) return edited;
  if (auto saved = save_unlocked(*config); !saved) return std::unexpected(saved.error().to_string());
  return {};
}

// Answers from memory without reading the file. It gives none before the first successful load or
// save, and also when the configured path has since changed.
std::optional<ModelsConfig> held_models_config() {
  const fs::path path = models_config_path();
  auto held = held_slot().lock();
  if (!held->has_value() || (*held)->path != path) return std::nullopt;
  return (*held)->config;
}

}  // namespace vorl::core::config
