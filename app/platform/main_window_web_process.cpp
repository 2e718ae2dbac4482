// The front-end's web process can end under the window while the program
// goes on: a run keeps running and its events have no page to reach. The
// page is loaded again, and a page loaded again reads what the program
// holds (the session, a run still going) as well as the status; after a
// few ends in a short time the window shows a notice that links to the
// page instead.
#include <webkit2/webkit2.h>

#include "app/platform/main_window.hpp"
#include "app/platform/page_scripts.hpp"
#include "app/platform/web_process_end.hpp"
#include "base/log.hpp"

namespace vorl::app::platform {
namespace {

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& reloads = *static_cast<ReloadGuard*>(data);
  const auto log = base::log::get("vorl_agent_lib::platform");
  if (!reloads.may_reload(ReloadGuard::Clock::now())) {
    log->error("The window's web process {} again; the page is not loaded again", web_process_end_reason(reason));
    webkit_web_view_load_alternate_html(view, reload_stopped_notice(kStartPage).c_str(), kStartPage, nullptr);
    return;
  }
  log->warn("The window's web process {}; loading the page again", web_process_end_reason(reason));
  webkit_web_view_reload(view);
}

}  // namespace

void MainWindow::reload_when_the_web_process_ends() {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &reloads_);
}

}  // namespace vorl::app::platform
