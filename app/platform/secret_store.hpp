// The credential store on the desktop's Secret Service (libsecret). Calls
// block on D-Bus: never make them on the GTK main thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/credential_store.hpp"

namespace vorl::app::platform {

// One secret item per entry, found by the attribute "entry". When no Secret
// Service answers, every call fails (and the first failure is logged), so the
// settings keep the secret in memory for the session and never in a file.
class SecretStore final : public core::config::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) override;
  std::expected<void, std::string> set(std::string_view key, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view key) override;
};

// Makes a SecretStore the process-wide credential store; start-up calls it
// before the settings are loaded.
void install_secret_store();

}  // namespace vorl::app::platform
