// The skills panel's commands: listing the skills (reloaded from disk at each
// call), writing a new skill file, and running a skill by hand.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/commands/command.hpp"
#include "core/skills/skill_manager.hpp"

namespace vorl::app::commands {

// Reloads the manager in place and answers its skills as a JSON array of
// SkillInfo records; a failed reload is logged and what loaded is listed.
// "Skill manager not initialized" before the manager is stored.
[[nodiscard]] CommandReply get_skills(const Field<std::shared_ptr<core::skills::SkillManager>>& skill_manager);

// Writes `content` as SKILL.md in the folder `file_name` of the user's
// ("user") or the project's skills folder and answers its path. Takes no
// lock and does not reload.
[[nodiscard]] CommandResult create_skill(const std::string& location, const std::string& file_name,
                                         const std::string& content,
                                         const core::skills::SkillLocator& locator = core::skills::SkillLocator::system());

// Sends the skill's loaded text (and "\n\nUser request: " with a non-empty
// `args`) as a window message, after opening an assistant message headed
// "**Skill: <name>**". Answers as send_message_to_agent does: once queued, or
// once the started run is over. The answer always goes to the window, even
// while a Feishu chat waits for one. Unknown and auto-injected skills are
// refused before anything is shown or queued.
[[nodiscard]] CommandResult execute_skill(const AppState& state, const AppHandle& app, const std::string& skill_name,
                                          const std::optional<std::string>& args);

// The table entries reading each command's arguments.
[[nodiscard]] CommandReply get_skills_command(const CommandInput& in);
[[nodiscard]] CommandResult create_skill_command(const CommandInput& in);
[[nodiscard]] CommandResult execute_skill_command(const CommandInput& in);

}  // namespace vorl::app::commands
