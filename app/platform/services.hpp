// The window's own services that the page reaches as "plugin:<service>|<call>"
// names: window controls, dialogs, clipboard and the link opener. They run on
// the main thread, beside the commands rather than through them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/responder.hpp"
#include "app/platform/opener.hpp"

typedef struct _GtkWindow GtkWindow;

namespace vorl::app::platform {

inline constexpr std::string_view kServicePrefix = "plugin:";

struct ServiceContext {
  GtkWindow* window;
  const ExternalOpener& opener;
};

// Main thread. Settles `responder` now or when the service answers; false
// (and `responder` untouched) when no service has `name`.
bool run_service(const ServiceContext& context, std::string_view name, const nlohmann::json& args,
                 commands::Responder& responder);

// The individual services, each in its own file.
void window_minimize(GtkWindow* window);
void window_toggle_maximize(GtkWindow* window);
void window_close(GtkWindow* window);
void window_start_dragging(GtkWindow* window);

// {title?, directory?, filters?: [{name, extensions}]} -> path or null.
void dialog_open(GtkWindow* window, const commands::CommandInput& in, commands::Responder responder);
// {title?, defaultPath?} -> path or null.
void dialog_save(GtkWindow* window, const commands::CommandInput& in, commands::Responder responder);
// {message, title?, kind?: "info" | "warning" | "error"} -> null once closed.
void dialog_message(GtkWindow* window, const commands::CommandInput& in, commands::Responder responder);

void clipboard_read_text(commands::Responder responder);  // text, or null when there is none
void clipboard_write_text(const std::string& text);

}  // namespace vorl::app::platform
