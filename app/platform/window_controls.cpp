// Window controls for the frameless main window, which the page's own title
// bar drives.
#include <gtk/gtk.h>

#include "app/platform/services.hpp"

namespace vorl::app::platform {

void window_minimize(GtkWindow* window) { gtk_window_iconify(window); }

void window_toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void window_close(GtkWindow* window) { gtk_window_close(window); }

// The page asks on mouse-down in its title bar; the call carries no event, so
// the drag starts from where the pointer is now.
void window_start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

}  // namespace vorl::app::platform
