// The records that commands take as arguments, and their readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chat/task_record.hpp"
#include "base/json/error.hpp"

namespace vorl::app::commands {

// The browser proxy the user enters. `password` is a credential: it is never
// logged or written to a file by the readers.
struct ProxyConfig {
  bool enabled = false;
  std::string type;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
};

// The choices of the new-session dialog.
struct NewSessionOptions {
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  bool load_memory = false;
};

// One image attached to a chat message.
struct ImageInput {
  std::string data;  // base64
  std::string mime_type;
  bool operator==(const ImageInput&) const = default;
};

// Where the browser panel sits, in the window's logical pixels.
struct BrowserBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The scheduled task lives beside its store; its argument reader is one of these.
using chat::read_task_from_value;
using chat::Task;

[[nodiscard]] base::json::Result<ProxyConfig> read_proxy_config_from_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<NewSessionOptions> read_new_session_options_from_value(
    const nlohmann::json& value);
[[nodiscard]] base::json::Result<ImageInput> read_image_input_from_value(const nlohmann::json& value);
[[nodiscard]] base::json::Result<BrowserBounds> read_browser_bounds_from_value(
    const nlohmann::json& value);

}  // namespace vorl::app::commands
