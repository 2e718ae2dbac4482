// Posting work to the GTK main loop through idle sources of the default context.
#include "app/platform/main_thread.hpp"

#include <glib.h>

namespace vorl::app::platform {

void post_to_main(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vorl::app::platform
