// The application handle: what code outside the window reaches it through
// (emit events to the page, exit). Cheap to copy; every copy names one host.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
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
// What a file dialog answers: the chosen path at its real bytes, none when
// the user cancelled, or why no dialog could be shown.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class AppHost {
 public:
  virtual ~AppHost() = default;
  // Queues a named event for the page; events arrive in the order emitted.
  virtual void emit(std::string event, nlohmann::json payload);
  // The same with a compact JSON text for payload, a record writer's output:
  // it reaches the page byte for byte, its key order and shortest floats
  // kept, which a JSON value would not keep. The default body hands the
  // parsed value to emit().
  virtual void emit_text(std::string event, std::string payload);
  // Like emit; `handled` runs, on any thread, once the page's listeners have
  // finished with the event (one that answers a promise when it settles),
  // or at once when there is no page. A sender waits on it to go no faster
  // than the page. The default body emits and runs it at once.
  virtual void emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled);
  // Ends the window event loop; the program then exits with `code`.
  virtual void exit(int code);
  // The system's dialogs, modal to the window, with no title, filter or
  // starting folder. The future is settled once the user closes the dialog;
  // a worker waits on it, the main thread never does.
  // Picks one existing file.
  virtual std::future<DialogAnswer> choose_open_file();
  // Picks a place to save, offering `preset` as the name and asking before
  // an existing file is chosen.
  virtual std::future<DialogAnswer> choose_save_path(std::string preset);
  // The window's browser panel; none without a window.
  virtual std::shared_ptr<browser::BrowserHost> browser_host();
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppHost> host) : host_(std::move(host)) {}

  // These do nothing on an empty handle.
  void emit(std::string event, nlohmann::json payload) const;
  void emit_text(std::string event, std::string payload) const;
  // An empty handle runs `handled` at once.
  void emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) const;
  void exit(int code) const;
  // An empty handle answers kMainWindowNotFound.
  [[nodiscard]] std::future<DialogAnswer> choose_open_file() const;
  [[nodiscard]] std::future<DialogAnswer> choose_save_path(std::string preset) const;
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
