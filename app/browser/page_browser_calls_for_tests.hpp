// For window tests that drive the browser panel themselves: the real page
// starts, places and shows the panel's view on its own, so its calls of
// those commands are answered without touching the view. Header only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command.hpp"

namespace vorl::app::commands {

inline void leave_the_browser_view_to_the_test(std::vector<CommandEntry>& commands) {
  static const std::set<std::string> kPageDriven = {"browser_init", "browser_is_initialized", "browser_show",
                                                    "browser_hide", "browser_sync_position", "browser_reload_welcome"};
  for (CommandEntry& entry : commands) {
    if (!kPageDriven.contains(entry.name)) continue;
    const bool answers_flag = entry.name == "browser_is_initialized";
    entry.run = [answers_flag](const CommandInput&) -> CommandReply {
      return CommandResult(answers_flag ? nlohmann::json(false) : nlohmann::json(nullptr));
    };
  }
}

}  // namespace vorl::app::commands
