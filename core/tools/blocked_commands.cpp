// The blocked-command list of the command tool.
#include "core/tools/blocked_commands.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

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

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::vector<std::string_view> blocked_patterns_in(std::string_view command) {
  const std::string lowered = to_lower_unicode(command);
  std::vector<std::string_view> found;
  for (const std::string_view pattern : kBlockedPatterns) {
    if (lowered.find(pattern) != std::string::npos) found.push_back(pattern);
  }
  return found;
}

std::string blocked_command_text(const std::vector<std::string_view>& patterns) {
  return fmt::format(
      "DANGEROUS COMMAND BLOCKED. This command contains dangerous operations: {}. For safety, "
      "dangerous commands are disabled by default.",
      fmt::join(patterns, ", "));
}

}  // namespace vorl::core::tools
