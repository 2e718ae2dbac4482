// The log filter: which level each module path writes, from a text such as
// "info,vorl_ai_llm=debug,vorl_ai_core::session=trace".
#pragma once

#include <spdlog/common.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::base::log {

inline constexpr std::string_view kDefaultFilter =
    "info,vorl_ai_llm=debug,vorl_agent_lib=debug,vorl_ai_core=debug";
inline constexpr std::string_view kFilterEnvVar = "VORL_LOG";

// Comma-separated directives, each a bare level (trace, debug, info, warn,
// error, off) or `path=level`. A path covers its sub-modules by whole `::`
// components; the longest matching path wins; paths no directive covers take
// the bare level, or error when there is none. Later duplicates win.
class LogFilter {
 public:
  // Nothing when the text is not a filter.
  static std::optional<LogFilter> parse(std::string_view text);
  static LogFilter default_filter();

  [[nodiscard]] spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  bool add(std::string_view directive);

  struct Directive {
    std::string path;
    spdlog::level::level_enum level;
  };
  spdlog::level::level_enum fallback_ = spdlog::level::err;
  std::vector<Directive> directives_;
};

// The filter named by VORL_LOG when it is set and parses, else the default.
LogFilter filter_from_env();

}  // namespace vorl::base::log
