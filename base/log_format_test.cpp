/*
 * Compares whole formatted lines byte by byte, newline included, for the plain and the coloured
 * form. A fixed time is put into a hand-built log message and passed straight to the formatter, so
 * no logger, sink or clock takes part and the expected text is constant.
 */
#include "base/log_format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using vorl::base::log::LineFormatter;
namespace level = spdlog::level;

namespace {

// 2026-01-05T09:14:03.512044Z
spdlog::log_clock::time_point sample_time() {
  using namespace std::chrono;
  // The clock's tick differs between platforms, so the sum is cast to its duration explicitly.
  return spdlog::log_clock::time_point(
      duration_cast<spdlog::log_clock::duration>(seconds(1767604443) + microseconds(512044)));
}

// Returns an owned string, since the buffer dies with this call.
std::string format(bool colour, level::level_enum lvl, const char* target, const char* text) {
  spdlog::details::log_msg msg(sample_time(), spdlog::source_loc{}, target, lvl, text);
  spdlog::memory_buf_t out;
  LineFormatter(colour).format(msg, out);
  return std::string(out.data(), out.size());
}

}  // namespace

TEST(LineFormatter, FileLineHasUtcMicrosecondsAndRightAlignedLevel) {
  struct Case {
    level::level_enum lvl;
    const char* shown;
  };
  // The leading space of INFO and WARN is part of the expected text, and critical shares the label
  // ERROR.
  const Case cases[] = {{level::trace, "TRACE"}, {level::debug, "DEBUG"},
                        {level::info, " INFO"},  {level::warn, " WARN"},
                        {level::err, "ERROR"},   {level::critical, "ERROR"}};
  for (const Case& c : cases) {
    EXPECT_EQ(format(false, c.lvl, "vorl_agent_lib::commands::tasks", "Identity: default"),
              std::string("2026-01-05T09:14:03.512044Z ") + c.shown +
                  " vorl_agent_lib::commands::tasks: Identity: default\n");
  }
}

// Seven microseconds after the epoch must give ".000007"; without zero padding it would read ".7",
// a different time.
TEST(LineFormatter, FractionKeepsLeadingZeros) {
  using namespace std::chrono;
  spdlog::details::log_msg msg(
      spdlog::log_clock::time_point(duration_cast<spdlog::log_clock::duration>(microseconds(7))),
      spdlog::source_loc{}, "a", level::info, "m");
  spdlog::memory_buf_t out;
  LineFormatter(false).format(msg, out);
  EXPECT_EQ(std::string(out.data(), out.size()), "1970-01-01T00:00:00.000007Z  INFO a: m\n");
}

// Both spaces, the colon and the message lie outside the coloured parts, and the padding of WARN
// lies inside.
TEST(LineFormatter, ConsoleLineColoursTimeLevelAndModulePath) {
  EXPECT_EQ(format(true, level::warn, "vorl_ai_llm", "slow"),
            "\x1b[2m2026-01-05T09:14:03.512044Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[2mvorl_ai_llm\x1b[0m: slow\n");
}
