// The background start-up step that loads the skills: it stores the skill
// manager in its field and appends the block of the enabled auto-inject
// skills to the agent's system prompt.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/skills/skill_manager.hpp"

namespace vorl::app::commands {

// Runs once, off the main thread; `enabled` is the settings' `skills` list as
// it was when initialisation started. A failed load is logged and leaves the
// field empty. The prompt changes in one update, so a concurrent change of
// the agent's prompt is never lost.
void load_skill_manager(std::vector<std::string> enabled, Field<std::shared_ptr<agent::Agent>> agent,
                        Field<std::shared_ptr<core::skills::SkillManager>> skill_manager,
                        core::skills::SkillLocator locator = core::skills::SkillLocator::system());

}  // namespace vorl::app::commands
