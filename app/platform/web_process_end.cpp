/*
 * Turns the engine's termination codes into log text, decides from the times of recent ends
 * whether a page may load again, and builds the page shown when it may not.
 */
#include "app/platform/web_process_end.hpp"

#include <webkit2/webkit2.h>

#include "core/session/export/export_html.hpp"

namespace vorl::app::platform {

std::string_view web_process_end_reason(int reason) {
  switch (static_cast<WebKitWebProcessTerminationReason>(reason)) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by the program";
  }
  return "ended";
}

bool ReloadGuard::may_reload(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kQuickEndSpan) ends_.pop_front();
  // A refused end is recorded too. Ends at 0, 1 and 2 s make three entries, so the third returns
  // false; at 62 s all three are at least 60 s old and dropped, and reloading resumes.
  ends_.push_back(now);
  return ends_.size() < kQuickEnds;
}

std::string reload_stopped_notice(std::string_view retry_uri) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>The page stopped</title></head>"
         "<body style=\"font: 15px sans-serif; margin: 3em; line-height: 1.5\" role=\"alert\">"
         "<p>The page stopped several times in a row, so it is not loaded again by itself.</p>"
         "<p>页面接连多次停止运行，不再自动重新加载。</p>"
         "<p><a id=\"try-again\" href=\"" +
         core::session::escape_html(retry_uri) + "\">Try again / 重试</a></p></body></html>";
}

}  // namespace vorl::app::platform
