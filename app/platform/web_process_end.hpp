// A view's web process can end under it (a crash, the system's memory limit,
// a kill) while the program goes on; the view then shows nothing until it
// loads its page again, which both the window's views do, unless the page
// ends its process at each load: then the view shows a notice with a link
// that tries again.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace vorl::app::platform {

// Why the engine says the process ended, for the log: "crashed", "exceeded
// the memory limit", "terminated by the program".
[[nodiscard]] std::string_view web_process_end_reason(int reason);

// Counts the ends of one view's web process: after kQuickEnds of them within
// kQuickEndSpan, loading the page again would loop.
class ReloadGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kQuickEnds = 3;
  static constexpr std::chrono::seconds kQuickEndSpan{60};

  // Records an end at `now`; whether the page is to be loaded again.
  [[nodiscard]] bool may_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;  // within the span, oldest first
};

// The notice a view shows in place of a page it no longer loads by itself:
// what happened, in both interface languages, and a link to `retry_uri`.
[[nodiscard]] std::string reload_stopped_notice(std::string_view retry_uri);

}  // namespace vorl::app::platform
