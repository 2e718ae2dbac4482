// Formatting of log lines for the file and the console.
#include "base/log_format.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <iterator>
#include <string_view>

namespace vorl::base::log {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// The text is five characters wide for each level, so the module paths line up; the colour is the
// escape sequence written before it.
struct LevelStyle {
  std::string_view text;
  std::string_view colour;
};

LevelStyle style_of(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return {"TRACE", "\x1b[35m"};
    case spdlog::level::debug:
      return {"DEBUG", "\x1b[34m"};
    case spdlog::level::info:
      return {" INFO", "\x1b[32m"};
    case spdlog::level::warn:
      return {" WARN", "\x1b[33m"};
    // Must keep catching critical, which has no label of its own and is shown as ERROR.
    default:
      return {"ERROR", "\x1b[31m"};  // error and critical
  }
}

void append(spdlog::memory_buf_t& dest, std::string_view text) {
  dest.append(text.data(), text.data() + text.size());
}

// Appends the time in UTC with exactly six fraction digits, so 7 microseconds past the second ends
// in ".000007Z".
void append_time(spdlog::memory_buf_t& dest, spdlog::log_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps the fraction from going negative for times before
  // 1970.
  auto micros = floor<microseconds>(time).time_since_epoch();
  auto secs = floor<seconds>(micros);
  std::time_t whole = static_cast<std::time_t>(secs.count());
  std::tm utc{};
  // Fills a local struct, as the plain gmtime shares one buffer between threads.
  gmtime_r(&whole, &utc);
  fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, (micros - secs).count());
}

}  // namespace

// Appends to whatever dest already holds. Each coloured part is closed by its own reset, so the
// separators and the message stay in the terminal's normal colour, and without colour the same
// text comes out with no escape bytes.
void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  LevelStyle level = style_of(msg.level);
  std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  if (colour_) append(dest, kDim);
  append_time(dest, msg.time);
  if (colour_) append(dest, kReset);
  append(dest, " ");
  if (colour_) append(dest, level.colour);
  append(dest, level.text);
  if (colour_) append(dest, kReset);
  append(dest, " ");
  if (colour_) append(dest, kDim);
  append(dest, target);
  if (colour_) append(dest, kReset);
  append(dest, ": ");
  append(dest, std::string_view(msg.payload.data(), msg.payload.size()));
  append(dest, "\n");
}

// The copy has to carry the colour flag, or a sink given a clone would change its format.
std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>(colour_);
}

}  // namespace vorl::base::log
