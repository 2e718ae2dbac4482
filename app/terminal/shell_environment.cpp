// Building the shell's environment.
#include "app/terminal/shell_environment.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/unicode_text.hpp"

namespace vorl::app::terminal {
namespace {

// Edits a list of "NAME=value" entries, matched by the part before the first '='. TERM is replaced
// outright; the character type changes only when the locale in effect is not UTF-8.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// POSIX reads an empty locale variable as unset.
std::optional<std::string_view> value_of(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env) {
    // "LANG=" has 5 bytes, no more than 4 + 1, so it counts as unset.
    if (name_of(entry) != name || entry.size() <= name.size() + 1) continue;
    return std::string_view(entry).substr(name.size() + 1);
  }
  return std::nullopt;
}

void remove(std::vector<std::string>& env, std::string_view name) {
  std::erase_if(env, [name](const std::string& entry) { return name_of(entry) == name; });
}

bool names_utf8(std::string_view locale) {
  // Lower-cased first, so that "en_US.UTF-8" and "C.utf8" both match.
  const std::string lowered = base::lower_case(locale);
  return lowered.find("utf-8") != std::string::npos || lowered.find("utf8") != std::string::npos;
}

}  // namespace

std::vector<std::string> shell_environment(std::vector<std::string> env) {
  remove(env, "TERM");
  env.emplace_back("TERM=xterm-256color");
  std::optional<std::string_view> locale;
  for (const std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if ((locale = value_of(env, name))) break;
  }
  // `locale` points into an entry of `env`, so it is read before the removals.
  if (!locale || !names_utf8(*locale)) {
    remove(env, "LC_ALL");
    remove(env, "LC_CTYPE");
    env.emplace_back("LC_CTYPE=C.UTF-8");
  }
  return env;
}

}  // namespace vorl::app::terminal
