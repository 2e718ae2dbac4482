// The clock behind the daily note's date and the ingest time stamps, both in
// local time. Tests replace it to name files from a known instant.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace vorl::core::wiki {

using WikiClock = std::function<std::chrono::system_clock::time_point()>;

// The current instant as the clock in use gives it, in local time.
[[nodiscard]] std::tm local_now();

// "2025-03-07".
[[nodiscard]] std::string date_text(const std::tm& date);
// "2025-03-07.md" for that local date.
[[nodiscard]] std::string daily_note_name(const std::tm& date);
// The root joined with "daily" and daily_note_name; nothing is created.
[[nodiscard]] std::filesystem::path daily_note_path(const std::filesystem::path& root,
                                                    const std::tm& date);
// "20250307_142501".
[[nodiscard]] std::string ingest_stamp(const std::tm& time);

// Replaces the clock for its lifetime. For single-threaded tests only.
class ScopedWikiClock {
 public:
  explicit ScopedWikiClock(WikiClock clock);
  ~ScopedWikiClock();
  ScopedWikiClock(const ScopedWikiClock&) = delete;
  ScopedWikiClock& operator=(const ScopedWikiClock&) = delete;

 private:
  WikiClock saved_;
};

}  // namespace vorl::core::wiki
