// The skills panel's commands: listing the skills (reloaded from disk at each
// call) and writing a new skill file.
#pragma once

#include <memory>
#include <string>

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

// The table entries reading each command's arguments.
[[nodiscard]] CommandReply get_skills_command(const CommandInput& in);
[[nodiscard]] CommandResult create_skill_command(const CommandInput& in);

}  // namespace vorl::app::commands
