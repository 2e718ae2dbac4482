// The application handle and the process-wide slot that holds it.
#include "app/app_handle.hpp"

#include <nlohmann/json.hpp>

#include "app/browser/browser_host.hpp"
#include "base/locked.hpp"

namespace vorl::app {
namespace {

// Passes calls made through a handle on to its shared host, and supplies the outcome where there
// is no host or the host overrides nothing: no action, an already settled error, or null. One
// handle is kept process-wide in a function-local static behind a lock, built on first use; a
// non-empty handle must be stored before get_app_handle can succeed.
base::Locked<AppHandle>& app_handle_slot() {
  static base::Locked<AppHandle> slot;
  return slot;
}

std::future<DialogAnswer> no_window_answer() {
  std::promise<DialogAnswer> answer;
  // Settled before the future is handed out, so a waiter gets the error at once; the future keeps
  // the result alive after the promise is gone.
  answer.set_value(std::unexpected(std::string(kMainWindowNotFound)));
  return answer.get_future();
}

}  // namespace

// The default bodies sit here, where nlohmann::json is complete, so that the
// header needs only its forward declaration.
void AppHost::emit(std::string /*event*/, nlohmann::json /*payload*/) {}
void AppHost::emit_text(std::string event, std::string payload) {
  // With exceptions off, malformed text becomes a discarded value instead of a throw, and emit()
  // still receives it.
  emit(std::move(event), nlohmann::json::parse(payload, nullptr, false));
}
void AppHost::emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) {
  emit(std::move(event), std::move(payload));
  // Calling an empty std::function would throw, so a sender may pass none.
  if (handled) handled();
}
void AppHost::exit(int /*code*/) {}
std::shared_ptr<browser::BrowserHost> AppHost::browser_host() { return nullptr; }

std::future<DialogAnswer> AppHost::choose_open_file() { return no_window_answer(); }
std::future<DialogAnswer> AppHost::choose_save_path(std::string /*preset*/) {
  return no_window_answer();
}

void AppHandle::emit(std::string event, nlohmann::json payload) const {
  if (host_) host_->emit(std::move(event), std::move(payload));
}

void AppHandle::emit_text(std::string event, std::string payload) const {
  if (host_) host_->emit_text(std::move(event), std::move(payload));
}

void AppHandle::emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) const {
  if (host_) {
    host_->emit_handled(std::move(event), std::move(payload), std::move(handled));
  } else if (handled) {
    handled();
  }
}

void AppHandle::exit(int code) const {
  if (host_) host_->exit(code);
}

std::future<DialogAnswer> AppHandle::choose_open_file() const {
  return host_ ? host_->choose_open_file() : no_window_answer();
}

std::future<DialogAnswer> AppHandle::choose_save_path(std::string preset) const {
  return host_ ? host_->choose_save_path(std::move(preset)) : no_window_answer();
}

std::shared_ptr<browser::BrowserHost> AppHandle::browser_host() const {
  return host_ ? host_->browser_host() : nullptr;
}

void store_app_handle(AppHandle handle) { *app_handle_slot().lock() = std::move(handle); }

std::expected<AppHandle, std::string> get_app_handle() {
  // The copy is taken under the lock, which ends with this statement, so callers use the host
  // without holding the slot.
  AppHandle copy = *app_handle_slot().lock();
  if (copy.empty()) return std::unexpected("App handle not initialized");
  return copy;
}

}  // namespace vorl::app
