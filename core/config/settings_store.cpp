// The settings file on disk: load with defaults, save with the identity kept.
#include "core/config/settings_store.hpp"

#include <mutex>
#include <optional>

#include <spdlog/spdlog.h>

#include "base/json/value.hpp"
#include "base/log.hpp"
#include "core/config/broken_file.hpp"
#include "core/config/credentials.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "vorl_ai_core::config::settings";

// What a save needs from the file it replaces.
struct OldFile {
  std::optional<nlohmann::json> current_identity;
  std::optional<Settings> settings;  // as read, with any clear credentials
};

std::optional<nlohmann::json> identity_member(std::string_view text) {
  auto value = base::json::parse_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  auto found = value->find("current_identity");
  if (found == value->end()) return std::nullopt;
  return *found;
}

// Reads the file about to be replaced; one that exists but does not load is
// set aside first so the save cannot destroy it.
std::expected<OldFile, CoreError> inspect_old_file(const fs::path& path) {
  OldFile old;
  if (!entry_exists(path)) return old;
  auto text = read_text_file(path);
  std::string reason;
  if (text) {
    old.current_identity = identity_member(*text);
    auto settings = read_settings_json(*text);
    if (settings) {
      old.settings = std::move(*settings);
      return old;
    }
    reason = settings.error().to_string();
  } else {
    reason = text.error().message;
  }
  if (auto aside = set_aside_broken_file(path, reason, kLogTarget); !aside) {
    return std::unexpected(CoreError::io(std::move(aside).error()));
  }
  return old;
}

// Every save in the process, so two saves never both set the same broken
// file aside or rewrite over each other's reading of the old file.
std::mutex& save_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::expected<Settings, CoreError> load_settings() {
  const fs::path path = settings_path();
  if (is_missing(path)) {
    Settings defaults = default_settings();
    if (auto saved = save_settings(defaults); !saved) return std::unexpected(std::move(saved).error());
    return defaults;
  }
  auto text = read_text_file(path);
  if (!text) return std::unexpected(CoreError::io(std::move(text).error()));
  auto settings = read_settings_json(*text);
  if (!settings) return std::unexpected(CoreError::serialization(settings.error().to_string()));

  if (move_clear_credentials_to_store(*settings)) {
    // Writes null only for the values the store holds now.
    if (auto saved = save_settings(*settings); !saved) {
      base::log::get(kLogTarget)
          ->warn("Could not move credentials out of settings.json: {}", saved.error().to_string());
    }
  }
  return load_credentials(std::move(*settings));
}

std::expected<void, CoreError> save_settings(const Settings& settings) {
  std::lock_guard guard(save_lock());
  const fs::path path = settings_path();
  if (path.has_parent_path()) {
    if (auto made = base::create_private_dirs(path.parent_path()); !made) {
      return std::unexpected(CoreError::io(std::move(made).error()));
    }
  }
  auto old = inspect_old_file(path);
  if (!old) return std::unexpected(std::move(old).error());
  const Settings* in_file = old->settings ? &*old->settings : nullptr;
  const Settings file_form = store_credentials(settings, in_file);
  const nlohmann::json* identity = old->current_identity ? &*old->current_identity : nullptr;
  const std::string text = write_settings_json(file_form, identity);
  if (auto written = base::write_file_atomic(path, text); !written) {
    return std::unexpected(CoreError::io(std::move(written).error()));
  }
  return {};
}

}  // namespace vorl::core::config
