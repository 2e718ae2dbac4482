/*
 * Drives the logger through its public calls and reads the files it wrote. The main test installs
 * one file and filter, logs, then installs another pair, showing that a logger made before the
 * switch follows both the new level and the new file. Lines pass through a background writer, so
 * each read of a file after logging needs a flush() first.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <regex>
#include <string>

#include "testing/temp_dir.hpp"

namespace vlog = vorl::base::log;

namespace {
// Counts how often it is formatted, to show disabled levels cost no formatting.
struct Costly {
  // A pointer, because the formatter receives the value as const and the count must reach the
  // test.
  int* formatted;
};
}  // namespace

template <>
struct fmt::formatter<Costly> : fmt::formatter<std::string_view> {
  // Runs only when a message is really built, so the count stays at zero for a line whose level is
  // disabled.
  auto format(const Costly& c, fmt::format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<std::string_view>::format("costly", ctx);
  }
};

namespace {
const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
}  // namespace

// install() changes process-wide state; this test leaves the default filter in place.
TEST(Log, InstalledFilterAndOutputsApplyToOldAndNewLoggers) {
  vorl::testing::TempDir dir;
  // The old content must vanish: the match below covers the whole file, so a leftover "previous
  // run" would fail it.
  auto first = dir.write("first.log", "previous run\n");
  ASSERT_TRUE(vlog::install(first, *vlog::LogFilter::parse("warn")).has_value());
  auto early = vlog::get("vorl_ai_core::early");
  early->info("hidden by warn");
  early->warn("kept by warn");
  vlog::flush();
  const std::string first_text = vorl::testing::read_file(first);
  EXPECT_TRUE(std::regex_match(first_text,
                               std::regex(kTime + "  WARN vorl_ai_core::early: kept by warn\n")))
      << first_text;

  auto second = dir.path() / "second.log";
  ASSERT_TRUE(vlog::install(second, vlog::LogFilter::default_filter()).has_value());
  // This logger dates from the warn filter; the line appears only if install() gave it the new
  // level.
  early->debug("debug from a logger made before this install");
  vlog::get("vorl_agent_lib")->info("Identity: {}", "default");
  // Takes the bare level info, so this debug line must be missing from the file.
  vlog::get("vorl_ai_corex")->debug("not a sub-module of vorl_ai_core");
  int formatted = 0;
  vlog::get("vorl_ai_agent")->debug("{}", Costly{&formatted});
  spdlog::warn("through the default logger");
  spdlog::debug("hidden");
  vlog::flush();

  EXPECT_EQ(formatted, 0);
  std::string text = vorl::testing::read_file(second);
  // Matching the full text checks the order of the three lines and the absence of the hidden ones
  // at once.
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(kTime +
                 " DEBUG vorl_ai_core::early: debug from a logger made before this install\n" +
                 kTime + "  INFO vorl_agent_lib: Identity: default\n" + kTime +
                 "  WARN spdlog: through the default logger\n")))
      << text;
  // The first file gets nothing once the second is installed.
  EXPECT_EQ(vorl::testing::read_file(first), first_text);
}

TEST(Log, InstallReportsAFileThatCannotBeCreated) {
  vorl::testing::TempDir dir;
  // The parent directory does not exist, so creating the file fails and install() returns before
  // it changes the filter or the outputs.
  auto result =
      vlog::install(dir.path() / "missing" / "vorl-agent.log", vlog::LogFilter::default_filter());
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("No such file or directory"), std::string::npos);
}
