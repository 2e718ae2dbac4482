// localtime_r of the clock in use; the system clock unless a test set one.
#include "core/wiki/wiki_clock.hpp"

#include <fmt/format.h>

#include <utility>

namespace vorl::core::wiki {
namespace {

// The one clock that local_now reads and ScopedWikiClock swaps. Being a local static, it is set up
// on first use, whichever caller comes first.
WikiClock& clock_in_use() {
  static WikiClock clock = [] { return std::chrono::system_clock::now(); };
  return clock;
}

std::string formatted(const std::tm& time, const char* format) {
  char buffer[64];
  // strftime returns 0 when the text does not fit, which gives an empty string. The formats used
  // here need 10 and 15 characters for a four-digit year.
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &time);
  return std::string(buffer, length);
}

}  // namespace

std::tm local_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_in_use()());
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

std::string date_text(const std::tm& date) { return formatted(date, "%Y-%m-%d"); }

std::string daily_note_name(const std::tm& date) { return date_text(date) + ".md"; }

std::filesystem::path daily_note_path(const std::filesystem::path& root, const std::tm& date) {
  return root / "daily" / daily_note_name(date);
}

// 14:25:01 on 7 March 2025 gives "20250307_142501", so stamps sort by time as text.
std::string ingest_stamp(const std::tm& time) { return formatted(time, "%Y%m%d_%H%M%S"); }

// The old clock is moved out before the new one goes in. Nested scopes must end in reverse order,
// or the wrong clock is put back.
ScopedWikiClock::ScopedWikiClock(WikiClock clock) : saved_(std::move(clock_in_use())) {
  clock_in_use() = std::move(clock);
}

ScopedWikiClock::~ScopedWikiClock() { clock_in_use() = std::move(saved_); }

}  // namespace vorl::core::wiki
