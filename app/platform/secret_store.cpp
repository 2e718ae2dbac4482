// Secret Service calls through libsecret's synchronous password API.
#include "app/platform/secret_store.hpp"

#include <atomic>

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"

namespace vorl::app::platform {

namespace {

// The schema's name and the "entry" attribute together select an item, so changing either would
// leave secrets already stored unfindable. The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.dazeruvuv.Credential",
      SECRET_SCHEMA_NONE,
      {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// The error's text, freeing it; logs the first failure of the process once.
std::string take_error(GError* error, std::string_view what) {
  // Copies the message before the error is freed. A null error gets the fallback text, which set()
  // needs when the store reports false without an error.
  std::string text = error != nullptr && error->message != nullptr ? error->message
                                                                    : "Secret Service failed";
  if (error != nullptr) g_error_free(error);
  static std::atomic<bool> warned{false};
  // The exchange returns the old value, so when several threads fail at once just one of them
  // logs.
  if (!warned.exchange(true)) {
    base::log::get("vorl_agent_lib::platform::secret_store")
        ->warn("Secret Service did not answer ({}): {}; secrets are kept for this session only",
               what, text);
  }
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretStore::get(std::string_view key) {
  const std::string entry(key);
  GError* error = nullptr;
  // A null result means either failure or no such item, so the error has to be checked first; a
  // missing item then yields nullopt, not an error.
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "entry", entry.c_str(),
                                              nullptr);
  if (error != nullptr) return std::unexpected(take_error(error, "lookup"));
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  // The lookup's result belongs to the caller, and libsecret's own free function also wipes it.
  secret_password_free(secret);
  return value;
}

std::expected<void, std::string> SecretStore::set(std::string_view key, std::string_view secret) {
  const std::string entry(key);
  const std::string value(secret);
  const std::string label = "DazeRuvuv " + entry;
  GError* error = nullptr;
  // An item with the same attributes is replaced, so an entry keeps one secret. The label is only
  // for display and plays no part in the lookup.
  gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, &error, "entry", entry.c_str(), nullptr);
  if (error != nullptr || !stored) return std::unexpected(take_error(error, "store"));
  return {};
}

std::expected<void, std::string> SecretStore::remove(std::string_view key) {
  const std::string entry(key);
  GError* error = nullptr;
  // The returned boolean is ignored on purpose: false without an error means nothing matched, and
  // removing a missing entry counts as success.
  secret_password_clear_sync(schema(), nullptr, &error, "entry", entry.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_error(error, "clear"));
  return {};
}

void install_secret_store() {
  core::config::install_credential_store(std::make_shared<SecretStore>());
}

}  // namespace vorl::app::platform
