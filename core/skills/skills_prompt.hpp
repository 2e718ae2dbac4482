// The skills block of the system prompt: the chosen skills by name,
// description, scenarios and file path, for the model to read when a task
// calls for one. The instructions themselves stay in the files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/skills/skill.hpp"

namespace vorl::core::skills {

// The skills with `auto_inject` set, `disable_model_invocation` clear and a
// name among `enabled` (byte for byte), in input order, each once.
[[nodiscard]] std::vector<const Skill*> collect_skill_items(std::span<const Skill* const> skills,
                                                            std::span<const std::string> enabled);

// "&", then "<", ">", the double quote and the apostrophe, as entities.
[[nodiscard]] std::string escape_xml(std::string_view text);

// The block, starting and ending with a line break; empty when no skill is
// chosen. Callers append it to a prompt as "{prompt}\n{block}".
[[nodiscard]] std::string build_skills_prompt(std::span<const Skill* const> skills,
                                              std::span<const std::string> enabled);

}  // namespace vorl::core::skills
