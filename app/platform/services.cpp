// Routing of "plugin:" names to the window's services.
#include "app/platform/services.hpp"

#include <memory>

#include <fmt/format.h>

#include "app/commands/args.hpp"

namespace vorl::app::platform {

using commands::CommandInput;
using commands::Responder;

namespace {

// True means the responder has been used up with the argument's error, and the caller must return
// without settling it again.
template <typename T>
bool settle_error(commands::ArgResult<T>& arg, Responder& responder) {
  if (arg) return false;
  std::move(responder).settle(std::unexpected(arg.error()));
  return true;
}

}  // namespace

bool run_service(const ServiceContext& context, std::string_view name, const nlohmann::json& args,
                 Responder& responder) {
  static const AppHandle kNoHandle;
  const CommandInput in{name, args, kNoHandle};
  // The name must start with the prefix, which is cut off by length without a check:
  // "plugin:window|close" becomes "window|close". A name shorter than the prefix would make substr
  // throw.
  std::string_view call = name.substr(kServicePrefix.size());
  GtkWindow* window = context.window;
  auto done = [&] { std::move(responder).settle(nlohmann::json()); };

  // The comma expression runs the control, settles with null and returns true, in that order.
  if (call == "window|minimize") return window_minimize(window), done(), true;
  if (call == "window|toggle_maximize") return window_toggle_maximize(window), done(), true;
  if (call == "window|close") return window_close(window), done(), true;
  if (call == "window|start_dragging") return window_start_dragging(window), done(), true;
  // The dialogs take the responder over and answer it themselves, so nothing here may use it
  // afterwards.
  if (call == "dialog|open") return dialog_open(window, in, std::move(responder)), true;
  if (call == "dialog|save") return dialog_save(window, in, std::move(responder)), true;
  if (call == "dialog|message") return dialog_message(window, in, std::move(responder)), true;
  if (call == "clipboard|read_text") return clipboard_read_text(std::move(responder)), true;
  if (call == "clipboard|write_text") {
    auto text = commands::read_text(in, "text");
    if (!settle_error(text, responder)) clipboard_write_text(*text), done();
    return true;
  }
  if (call == "opener|open_url") {
    auto url = commands::read_text(in, "url");
    if (settle_error(url, responder)) return true;
    // Checked before the opener is reached, so a refused address is answered with an error and
    // never launched.
    if (!is_openable_url(*url)) {
      std::move(responder).settle(std::unexpected(fmt::format("Not allowed to open {}", *url)));
      return true;
    }
    // Answered once the launch has ended, so that a link the system cannot
    // open says so on the page.
    auto pending = std::make_shared<Responder>(std::move(responder));
    // The callback shares ownership of the responder, which keeps it alive after this function has
    // returned and until the launch reports its outcome.
    context.opener(*url, [pending](OpenOutcome opened) {
      if (opened) {
        std::move(*pending).settle(nlohmann::json());
      } else {
        std::move(*pending).settle(std::unexpected(std::move(opened.error())));
      }
    });
    return true;
  }
  return false;
}

}  // namespace vorl::app::platform
