// The credential slots of the settings record and their store entries.
#include "core/config/credentials.hpp"

#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "core/config/credential_store.hpp"

namespace vorl::core::config {

namespace {

// Moves secrets between a settings record and the installed credential store. A single visitor
// pairs each credential field with its entry name, and loading, moving and saving all run through
// it with their own lambda. Each operation fetches the installed store once at its start and uses
// it for the whole pass. A missing store or a refused call is logged or leaves a field without
// value; it never makes the operation fail.
auto& credentials_logger() {
  static auto log = base::log::get("vorl_ai_core::config::credentials");
  return log;
}

// Calls fn(entry name, value) for every credential of the record.
template <class SettingsRef, class Fn>
void for_each_credential(SettingsRef& settings, Fn&& fn) {
  // The one list of credential fields: a secret added here is covered by load, move and save
  // alike. With a const record the callback receives const values.
  fn(proxy_password_entry(), settings.proxy.password);
  for (auto& channel : settings.channels) {
    fn(channel_entry(channel.name, "app_secret"), channel.app_secret);
    fn(channel_entry(channel.name, "encrypt_key"), channel.encrypt_key);
    fn(channel_entry(channel.name, "verification_token"), channel.verification_token);
  }
}

// The clear value that `in_file` holds for `entry`, if any.
const std::optional<std::string>* clear_value_in(const Settings* in_file,
                                                 const std::string& entry) {
  if (in_file == nullptr) return nullptr;
  const std::optional<std::string>* found = nullptr;
  for_each_credential(*in_file, [&](const std::string& name, const std::optional<std::string>& v) {
    // The first match wins if two channels share a name. The pointer refers into the caller's
    // record and is valid only as long as that is.
    if (found == nullptr && name == entry && v.has_value()) found = &v;
  });
  return found;
}

}  // namespace

std::string proxy_password_entry() { return "proxy/password"; }

// For example, "feishu" and "app_secret" give "channel/feishu/app_secret".
std::string channel_entry(std::string_view channel_name, std::string_view key) {
  std::string entry = "channel/";
  entry += channel_name;
  entry += '/';
  entry += key;
  return entry;
}

Settings load_credentials(Settings settings) {
  auto store = installed_credential_store();
  bool warned = false;
  for_each_credential(settings, [&](const std::string& entry, std::optional<std::string>& value) {
    // A value from the file wins, and the store is not asked for it.
    if (value.has_value() && !value->empty()) return;
    // The file holds no clears: an empty text there is read as no value.
    value.reset();
    if (!store) return;
    auto stored = store->get(entry);
    if (!stored) {
      // Warns once per call, though the remaining entries are still tried.
      if (!warned) credentials_logger()->warn("Credential store did not answer: {}", stored.error());
      warned = true;
      return;
    }
    // An entry the store lacks arrives as an empty optional, so the field stays without value.
    value = std::move(*stored);
  });
  return settings;
}

// The record itself is not changed. One accepted credential is enough for true, even if others
// were refused.
bool move_clear_credentials_to_store(const Settings& settings) {
  auto store = installed_credential_store();
  bool moved = false;
  for_each_credential(settings, [&](const std::string& entry, const std::optional<std::string>& value) {
    if (!value.has_value() || value->empty()) return;
    std::string reason = "no credential store is installed";
    if (store) {
      auto stored = store->set(entry, *value);
      if (stored) {
        moved = true;
        return;
      }
      reason = stored.error();
    }
    credentials_logger()->warn("Credential {} stays in settings.json until a credential store answers: {}",
                   entry, reason);
  });
  return moved;
}

Settings store_credentials(const Settings& settings, const Settings* in_file) {
  auto store = installed_credential_store();
  // Works on a copy, so the caller's record keeps its secrets for the session while the copy loses
  // them.
  Settings file_form = settings;
  for_each_credential(file_form, [&](const std::string& entry, std::optional<std::string>& value) {
    // No value is "kept in the store", "never set" or "unknown because the
    // store did not answer": the entry is left as it is.
    if (!value.has_value()) return;
    // An empty text is the user's clear. It is written as null whether or not the removal
    // succeeds.
    if (value->empty()) {
      if (store) {
        if (auto removed = store->remove(entry); !removed) {
          credentials_logger()->warn("Could not remove credential {}: {}", entry, removed.error());
        }
      }
      value.reset();
      return;
    }
    std::string reason = "no credential store is installed";
    if (store) {
      auto stored = store->set(entry, *value);
      if (stored) {
        value.reset();
        return;
      }
      reason = stored.error();
    }
    const auto* clear = clear_value_in(in_file, entry);
    // Only an unchanged secret may stay in clear. If the file holds "a" and the store refuses "b",
    // the values differ and null is written, so a new secret never reaches the file.
    if (clear != nullptr && *clear == value) {
      credentials_logger()->warn("Credential {} stays in settings.json until a credential store answers: {}",
                     entry, reason);
      return;
    }
    credentials_logger()->warn("Credential {} is kept for this session only: {}", entry, reason);
    value.reset();
  });
  return file_form;
}

}  // namespace vorl::core::config
