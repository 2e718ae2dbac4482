// The application handle: what code outside the window reaches it through
// (emit events to the page, exit). Cheap to copy; every copy names one host.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vorl::app {
namespace browser {
class BrowserHost;
}

// The answer of a host member that needs the window when there is none.
inline constexpr const char* kMainWindowNotFound = "Main window not found";

// What a window host offers to the rest of the program. Implementations are
// thread-safe: calls from any thread are carried over to the main thread.
// Every member has a default body in the .cpp (doing nothing, or answering
// kMainWindowNotFound), so a host need not know members added after it.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Queues a named event for the page; events arrive in the order emitted.
  virtual void emit(std::string event, nlohmann::json payload);
  // Ends the window event loop; the program then exits with `code`.
  virtual void exit(int code);
  // The window's browser panel; none without a window.
  virtual std::shared_ptr<browser::BrowserHost> browser_host();
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppHost> host) : host_(std::move(host)) {}

  // Both do nothing on an empty handle.
  void emit(std::string event, nlohmann::json payload) const;
  void exit(int code) const;
  // None on an empty handle or without a window.
  [[nodiscard]] std::shared_ptr<browser::BrowserHost> browser_host() const;

  [[nodiscard]] bool empty() const { return host_ == nullptr; }
  bool operator==(const AppHandle&) const = default;

 private:
  std::shared_ptr<AppHost> host_;
};

// The process-wide slot, empty until the setup hook's task fills it; never cleared.
void store_app_handle(AppHandle handle);
// A copy of the stored handle, or "App handle not initialized".
[[nodiscard]] std::expected<AppHandle, std::string> get_app_handle();

}  // namespace vorl::app
