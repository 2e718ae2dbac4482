/*
 * Checks the filter from text to level: which directive wins for a target, what the built-in
 * default gives, which texts are refused, and how the environment variable is read. Most checks
 * parse a text and then ask level_for, so a failure may lie in either step. The environment test
 * changes the variable for the whole process and puts the earlier state back at the end.
 */
#include "base/log_filter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using vorl::base::log::LogFilter;
namespace level = spdlog::level;

TEST(LogFilter, MostSpecificDirectiveWinsByWholeComponents) {
  struct Case {
    const char* filter;
    const char* target;
    level::level_enum expected;
  };
  // The rows pair near misses with true matches: "vorl_ai_corex" shares the letters of
  // "vorl_ai_core" but not the component, and "vorl_ai" is a parent, which a directive for its
  // child does not cover. The last rows cover repeated directives, letter case, spaces and a
  // trailing comma.
  const Case cases[] = {
      {"info,vorl_ai_core=debug", "vorl_ai_core", level::debug},
      {"info,vorl_ai_core=debug", "vorl_ai_core::session::manager", level::debug},
      {"info,vorl_ai_core=debug", "vorl_ai_corex", level::info},
      {"info,vorl_ai_core=debug", "vorl_ai_corex::session", level::info},
      {"info,vorl_ai_core=debug", "vorl_ai", level::info},
      {"info,vorl_ai_core::tools=debug", "vorl_ai_core::toolsx", level::info},
      {"vorl_ai_core::session=trace,vorl_ai_core=warn", "vorl_ai_core::session::store",
       level::trace},
      {"vorl_ai_core::session=trace,vorl_ai_core=warn", "vorl_ai_core::config", level::warn},
      {"vorl_ai_core=debug", "vorl_ai_llm", level::err},  // no bare level
      {"warn", "vorl_ai_core", level::warn},
      {"debug,error", "x", level::err},
      {"a=debug,a=off", "a::b", level::off},
      {" INFO , a = Trace ,", "a", level::trace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.target);
    auto filter = LogFilter::parse(c.filter);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->level_for(c.target), c.expected);
  }
}

TEST(LogFilter, DefaultFilter) {
  LogFilter filter = LogFilter::default_filter();
  EXPECT_EQ(filter.level_for("vorl_ai_llm::providers::openai_compat"), level::debug);
  EXPECT_EQ(filter.level_for("vorl_agent_lib::commands::tasks"), level::debug);
  EXPECT_EQ(filter.level_for("vorl_ai_core"), level::debug);
  // Shares only the start of its name with the listed paths, so it takes the bare level info.
  EXPECT_EQ(filter.level_for("vorl_ai_agent"), level::info);
  EXPECT_EQ(filter.level_for("hyper"), level::info);
}

// A path without a level, a level without a path, an empty component, a single colon and an inner
// space must each fail, as must one bad piece after a good one.
TEST(LogFilter, TextsThatAreNotFiltersAreRejected) {
  for (const char* text :
       {"", " , ", "loud", "vorl_ai_core", "vorl_ai_core=", "=debug", "a=verbose", "a:b=debug",
        "a::=debug", "::a=debug", "a b=info", "info,nonsense"}) {
    EXPECT_FALSE(LogFilter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(LogFilter, EnvironmentVariableOrDefault) {
  const char* saved = std::getenv("VORL_LOG");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  std::string old = saved ? saved : "";
  ::setenv("VORL_LOG", "warn", 1);
  EXPECT_EQ(vorl::base::log::filter_from_env().level_for("vorl_ai_core"), level::warn);
  ::setenv("VORL_LOG", "not a filter", 1);
  // An unusable text gives the whole default filter, whose entry for this path is debug.
  EXPECT_EQ(vorl::base::log::filter_from_env().level_for("vorl_ai_core"), level::debug);
  ::unsetenv("VORL_LOG");
  EXPECT_EQ(vorl::base::log::filter_from_env().level_for("other"), level::info);
  if (saved) ::setenv("VORL_LOG", old.c_str(), 1);
}
