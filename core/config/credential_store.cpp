// The in-memory credential store and the process-wide store slot.
#include "core/config/credential_store.hpp"

#include <utility>

namespace vorl::core::config {

namespace {

// Implements the in-memory store, whose calls each lock the state once for both the availability
// check and the map access, and the process-wide slot that holds the installed store behind a lock
// of its own.
constexpr std::string_view kUnavailable = "credential store is not available";

// A function-local static is built on first use, so the slot is ready even for a caller that runs
// during static initialization.
base::Locked<std::shared_ptr<CredentialStore>>& store_slot() {
  static base::Locked<std::shared_ptr<CredentialStore>> slot;
  return slot;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::get(
    std::string_view key) {
  auto state = state_.lock();
  if (!state->available) return std::unexpected(std::string(kUnavailable));
  auto found = state->entries.find(key);
  // A missing key is a successful answer without a value; the error side is kept for an
  // unavailable store.
  if (found == state->entries.end()) return std::nullopt;
  return found->second;
}

std::expected<void, std::string> MemoryCredentialStore::set(std::string_view key,
                                                            std::string_view secret) {
  auto state = state_.lock();
  if (!state->available) return std::unexpected(std::string(kUnavailable));
  state->entries.insert_or_assign(std::string(key), std::string(secret));
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::remove(std::string_view key) {
  auto state = state_.lock();
  if (!state->available) return std::unexpected(std::string(kUnavailable));
  // Removing an absent key succeeds too, so callers need not check first.
  if (auto found = state->entries.find(key); found != state->entries.end()) {
    state->entries.erase(found);
  }
  return {};
}

void MemoryCredentialStore::set_available(bool available) { state_.lock()->available = available; }

// Answers a copy and ignores availability, so a test can inspect the entries while the store is
// set to fail.
std::map<std::string, std::string, std::less<>> MemoryCredentialStore::entries() const {
  return state_.lock()->entries;
}

// Passing nullptr uninstalls the current store.
void install_credential_store(std::shared_ptr<CredentialStore> store) {
  *store_slot().lock() = std::move(store);
}

// The returned shared_ptr keeps the store alive for the caller even if another one is installed
// meanwhile.
std::shared_ptr<CredentialStore> installed_credential_store() { return *store_slot().lock(); }

}  // namespace vorl::core::config
