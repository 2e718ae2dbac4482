// The panel profile's Preferences file, of which the program owns only the
// top-level member "proxy": the engine's other members are kept as they are.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vorl::app::browser {

// <data dir>/EBWebView/Default/Preferences.
[[nodiscard]] std::filesystem::path preferences_path(const std::filesystem::path& data_dir);

struct LoadedPreferences {
  enum class State {
    Missing,
    Loaded,    // `document` is an object (a file holding null reads as {})
    Unusable,  // not JSON, or JSON that is no object; `reason` says which
  };
  State state = State::Missing;
  nlohmann::json document = nlohmann::json::object();
  std::string reason;
};

// A file that cannot be read, or whose bytes are not UTF-8, fails with
// "Failed to read Preferences: {}".
[[nodiscard]] std::expected<LoadedPreferences, std::string> load_preferences(const std::filesystem::path& path);

// Compact, members of every object in ascending byte order, no final line feed.
[[nodiscard]] std::string preferences_text(const nlohmann::json& document);

// Replaces the file atomically (mode 0600, missing folders made 0700). An
// unusable old file is first set aside as Preferences.broken-<time>. Fails
// with "Failed to write Preferences: {}"; the old file is then untouched.
[[nodiscard]] std::expected<void, std::string> write_preferences(const std::filesystem::path& path,
                                                                 const LoadedPreferences& old,
                                                                 const nlohmann::json& document);

// The proxy the profile names: `proxy.server` when `proxy.mode` is
// "fixed_servers"; none for anything else, a file that does not load included.
[[nodiscard]] std::optional<std::string> profile_proxy_server(const std::filesystem::path& path);

}  // namespace vorl::app::browser
