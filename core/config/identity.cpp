// Reading the current identity from the raw settings file.
#include "core/config/identity.hpp"

#include <mutex>
#include <optional>

#include <spdlog/spdlog.h>

#include "base/json/reader.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

// The last "current_identity" member wins, as with any JSON object read whole;
// none when the text is not one JSON object or that member is not a string.
std::optional<std::string> raw_identity(std::string_view text) {
  base::json::Reader reader(text);
  if (!reader.begin_object("an object")) return std::nullopt;
  std::optional<std::string> identity;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    if (**key != "current_identity") {
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    auto kind = reader.peek();
    if (!kind) return std::nullopt;
    if (*kind == base::json::Kind::String) {
      auto value = reader.read_string();
      if (!value) return std::nullopt;
      identity = std::move(*value);
    } else {
      if (!reader.skip_value()) return std::nullopt;
      identity.reset();
    }
  }
  if (!reader.end_object() || !reader.finish()) return std::nullopt;
  return identity;
}

// One warning per distinct refused name: identity_dir() runs on every path
// operation and would otherwise repeat it endlessly.
void warn_unsafe_name(const std::string& name) {
  static std::mutex mutex;
  static std::string last_warned;
  std::lock_guard lock(mutex);
  if (name == last_warned) return;
  last_warned = name;
  base::log::get("vorl_ai_core::config::paths")
      ->warn("current_identity \"{}\" cannot name a folder; using \"default\"",
             base::truncate_utf8(name, 100));
}

}  // namespace

bool is_safe_identity_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string identity_from_settings_text(std::string_view settings_text) {
  auto identity = raw_identity(settings_text);
  if (!identity) return std::string(kDefaultIdentity);
  if (!is_safe_identity_name(*identity)) {
    warn_unsafe_name(*identity);
    return std::string(kDefaultIdentity);
  }
  return std::move(*identity);
}

std::string read_current_identity() {
  auto text = read_text_file(settings_path());
  if (!text) return std::string(kDefaultIdentity);
  return identity_from_settings_text(*text);
}

}  // namespace vorl::core::config
