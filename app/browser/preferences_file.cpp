// Reading and rewriting the profile's Preferences.
#include "app/browser/preferences_file.hpp"

#include "app/browser/browser_log.hpp"
#include "base/files.hpp"
#include "base/json/value.hpp"
#include "core/config/broken_file.hpp"
#include "core/config/text_file.hpp"

namespace vorl::app::browser {

// Loads the profile's Preferences, sorts what it finds into missing, loaded or unusable, and
// writes a document back. The LoadedPreferences from load_preferences goes back into
// write_preferences, where its state decides whether the old file is set aside first.
// profile_proxy_server uses the same loader but only reads.
std::filesystem::path preferences_path(const std::filesystem::path& data_dir) {
  return data_dir / "EBWebView" / "Default" / "Preferences";
}

std::expected<LoadedPreferences, std::string> load_preferences(const std::filesystem::path& path) {
  LoadedPreferences loaded;
  // A missing file is no error: the defaults, state Missing and an empty object, are ready to be
  // filled and written.
  if (core::config::is_missing(path)) return loaded;
  auto text = core::config::read_text_file(path);
  if (!text) return std::unexpected("Failed to read Preferences: " + text.error().message);
  auto value = base::json::parse_json_value(*text);
  if (!value) {
    // Returned as a value, not an error, so that a caller can still go on to write a new file.
    loaded.state = LoadedPreferences::State::Unusable;
    loaded.reason = value.error().message();
  } else if (value->is_null() || value->is_object()) {
    loaded.state = LoadedPreferences::State::Loaded;
    // For null the default empty object stays, so `document` is an object in every state.
    if (value->is_object()) loaded.document = std::move(*value);
  } else {
    loaded.state = LoadedPreferences::State::Unusable;
    loaded.reason = "the document is not an object";
  }
  return loaded;
}

std::string preferences_text(const nlohmann::json& document) { return base::json::to_json_text(document); }

std::expected<void, std::string> write_preferences(const std::filesystem::path& path, const LoadedPreferences& old,
                                                   const nlohmann::json& document) {
  auto fail = [](const base::FileError& error) {
    return std::unexpected("Failed to write Preferences: " + error.message);
  };
  if (auto dirs = base::create_private_dirs(path.parent_path()); !dirs) return fail(dirs.error());
  // Has to precede the write, which would otherwise replace the broken file and lose its contents.
  if (old.state == LoadedPreferences::State::Unusable) {
    auto aside = core::config::set_aside_broken_file(path, old.reason, kBrowserLogTarget);
    if (!aside) return fail(aside.error());
  }
  if (auto written = base::write_file_atomic(path, preferences_text(document)); !written) {
    return fail(written.error());
  }
  return {};
}

std::optional<std::string> profile_proxy_server(const std::filesystem::path& path) {
  auto loaded = load_preferences(path);
  if (!loaded || loaded->state != LoadedPreferences::State::Loaded) return std::nullopt;
  auto proxy = loaded->document.find("proxy");
  if (proxy == loaded->document.end() || !proxy->is_object()) return std::nullopt;
  auto mode = proxy->find("mode");
  auto server = proxy->find("server");
  // A mode that is not a string compares unequal and needs no type check; `server` does, since
  // get<std::string>() throws on other types.
  if (mode == proxy->end() || *mode != "fixed_servers") return std::nullopt;
  if (server == proxy->end() || !server->is_string()) return std::nullopt;
  return server->get<std::string>();
}

}  // namespace vorl::app::browser
