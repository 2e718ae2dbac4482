// Parsing and matching of log filter texts.
#include "base/log_filter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace vorl::base::log {

namespace {

using Level = spdlog::level::level_enum;

std::string_view trim(std::string_view text) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Matches the whole word in any letter case: "INFO" parses, "warning" and an empty text do not.
std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Level>, 6> kLevels{{
      {"trace", Level::trace},
      {"debug", Level::debug},
      {"info", Level::info},
      {"warn", Level::warn},
      {"error", Level::err},
      {"off", Level::off},
  }};
  for (const auto& [name, level] : kLevels) {
    // Given both ends of both ranges, std::equal compares lengths too. Only the input is lowered,
    // so the names in the table must stay lower case.
    bool same = std::equal(name.begin(), name.end(), text.begin(), text.end(), [](char a, char b) {
      return a == std::tolower(static_cast<unsigned char>(b));
    });
    if (same) return level;
  }
  return std::nullopt;
}

// Identifiers joined by "::", as module paths are written.
bool is_module_path(std::string_view path) {
  // Checks one component per round. "a::" leaves an empty last part and "a:b" a part with a colon
  // in it, so both fail.
  for (;;) {
    size_t end = path.find("::");
    std::string_view part = path.substr(0, end);
    bool word = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (!word) return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 2);
  }
}

// A bare prefix test would let "vorl_ai_core" cover "vorl_ai_corex"; the rest must be empty or
// begin a new component.
bool covers(std::string_view path, std::string_view target) {
  if (!target.starts_with(path)) return false;
  std::string_view rest = target.substr(path.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

// One bad directive rejects the whole text, and so does a text without any directive, such as " ,
// ".
std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  bool any = false;
  for (size_t start = 0;;) {
    // For the last piece this is npos, and substr cuts the oversized count down to the end of the
    // text.
    size_t comma = text.find(',', start);
    // Empty pieces are tolerated: "info," and "a=debug,,b=warn".
    std::string_view directive = trim(text.substr(start, comma - start));
    if (!directive.empty()) {
      if (!filter.add(directive)) return std::nullopt;
      any = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!any) return std::nullopt;
  return filter;
}

bool LogFilter::add(std::string_view directive) {
  size_t equals = directive.find('=');
  if (equals == std::string_view::npos) {
    auto level = parse_level(directive);
    // A later bare level overwrites an earlier one, so "debug,error" ends up as error.
    if (level) fallback_ = *level;
    return level.has_value();
  }
  std::string_view path = trim(directive.substr(0, equals));
  auto level = parse_level(trim(directive.substr(equals + 1)));
  if (!level || !is_module_path(path)) return false;
  // Dropping the earlier entry keeps paths unique, so level_for cannot meet two matches of equal
  // length.
  std::erase_if(directives_, [&](const Directive& d) { return d.path == path; });
  directives_.push_back({std::string(path), *level});
  return true;
}

// The result is dereferenced unchecked, so kDefaultFilter must stay a text that parse accepts.
LogFilter LogFilter::default_filter() { return *parse(kDefaultFilter); }

// Looks at every directive, so their order does not matter. With
// "vorl_ai_core::session=trace,vorl_ai_core=warn" the target "vorl_ai_core::session::store"
// matches both, and the longer path gives trace.
spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (covers(d.path, target) && (best == nullptr || d.path.size() > best->path.size())) best = &d;
  }
  return best != nullptr ? best->level : fallback_;
}

LogFilter filter_from_env() {
  // getenv needs a terminated string, which a string_view does not promise; the temporary lives
  // until the call has returned.
  const char* text = std::getenv(std::string(kFilterEnvVar).c_str());
  if (text != nullptr) {
    if (auto filter = LogFilter::parse(text)) return *std::move(filter);
  }
  return LogFilter::default_filter();
}

}  // namespace vorl::base::log
