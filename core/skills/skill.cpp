// Names of the skill sources.
#include "core/skills/skill.hpp"

namespace vorl::core::skills {

std::string_view skill_source_name(SkillSource source) {
  return source == SkillSource::User ? "user" : "project";
}

}  // namespace vorl::core::skills
