// The credential store that keeps the secrets the user enters (proxy password,
// channel secrets) out of settings.json. Core sees only this interface; the
// program installs the platform store at start-up, tests the in-memory fake.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/locked.hpp"

namespace vorl::core::config {

// One entry per credential, named by a key such as "proxy/password".
// Implementations are thread-safe and may block: never call them on the GTK
// main thread. An error means the store did not answer (its text names why);
// an absent entry is not an error.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> get(
      std::string_view key) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set(std::string_view key,
                                                             std::string_view secret) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> remove(std::string_view key) = 0;
};

// In-memory store for tests. `set_available(false)` makes every call fail, as a
// store does when no service answers.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view key) override;
  std::expected<void, std::string> set(std::string_view key, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view key) override;

  void set_available(bool available);
  // Every entry, for checks in tests.
  [[nodiscard]] std::map<std::string, std::string, std::less<>> entries() const;

 private:
  struct State {
    bool available = true;
    std::map<std::string, std::string, std::less<>> entries;
  };
  base::Locked<State> state_;
};

// The process-wide store. Until one is installed there is none: secrets then
// stay in memory for the session and clear values found in files stay there.
void install_credential_store(std::shared_ptr<CredentialStore> store);
[[nodiscard]] std::shared_ptr<CredentialStore> installed_credential_store();

}  // namespace vorl::core::config
