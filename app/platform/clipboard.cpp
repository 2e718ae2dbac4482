// Clipboard text through GTK's clipboard.
#include <gtk/gtk.h>

#include "app/platform/services.hpp"

namespace vorl::app::platform {

// The text arrives in a callback, so the responder moves to the heap to outlive this call; the
// callback settles it and frees it. A clipboard without text gives a null pointer, answered as
// JSON null.
void clipboard_read_text(commands::Responder responder) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        auto* pending = static_cast<commands::Responder*>(data);
        std::move(*pending).settle(text == nullptr ? nlohmann::json() : nlohmann::json(text));
        delete pending;
      },
      new commands::Responder(std::move(responder)));
}

void clipboard_write_text(const std::string& text) {
  // The length is in bytes, not characters.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                         static_cast<gint>(text.size()));
}

}  // namespace vorl::app::platform
