// The blocked-command list of the command tool.
#include "core/tools/blocked_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

#include "base/unicode_text.hpp"

namespace vorl::core::tools {

namespace {

// Kept lower case: the command is lower-cased before the search.
constexpr std::array<std::string_view, 31> kBlockedPatterns{
    "rm -rf",
    "rm -r",
    "rm -f",
    "dd if=",
    "mkfs",
    "mkswap",
    ":(){:|:&};:",
    "systemctl stop",
    "systemctl disable",
    "systemctl poweroff",
    "systemctl reboot",
    "shutdown",
    "reboot",
    "halt",
    "poweroff",
    "kill -9",
    "pkill -9",
    "killall -9",
    "chmod 777",
    "chown root",
    "iptables -f",
    "iptables -x",
    "ifconfig down",
    "apt-get remove",
    "apt-get purge",
    "apt-get autoremove",
    "yum remove",
    "yum erase",
    "dnf remove",
    "pacman -r",
    "pacman -rs",
};

}  // namespace

// Goes through the whole list without stopping at the first match, so overlapping patterns are all
// reported: "RM -RF x" gives "rm -rf" and "rm -r". The returned views point at the string literals
// of the table, not at the local `lowered`, and so stay valid after the return.
std::vector<std::string_view> blocked_patterns_in(std::string_view command) {
  const std::string lowered = base::lower_case(command);
  std::vector<std::string_view> found;
  for (const std::string_view pattern : kBlockedPatterns) {
    if (lowered.find(pattern) != std::string::npos) found.push_back(pattern);
  }
  return found;
}

// Meant for a non-empty list; an empty one would leave a gap after "operations:". The tests
// compare this wording exactly, so an edit here needs the same edit there.
std::string blocked_command_text(const std::vector<std::string_view>& patterns) {
  return fmt::format(
      "DANGEROUS COMMAND BLOCKED. This command contains dangerous operations: {}. For safety, "
      "dangerous commands are disabled by default.",
      fmt::join(patterns, ", "));
}

}  // namespace vorl::core::tools
