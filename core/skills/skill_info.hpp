// SkillInfo: one skill as the skills panel lists it, and its JSON form.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/skills/skill.hpp"

namespace vorl::core::skills {

struct SkillInfo {
  std::string name;
  std::string description;
  std::string file_path;  // invalid UTF-8 of the path shown as U+FFFD
  std::string source;     // "user" or "project"
  std::string content;
  bool auto_inject = false;
  std::vector<std::string> read_when;
  bool disable_model_invocation = false;
};

// One SkillInfo per skill, in the given order.
[[nodiscard]] std::vector<SkillInfo> collect_skill_infos(std::span<const Skill* const> skills);

// A JSON array of objects with the keys name, description, filePath, source,
// content, autoInject, readWhen, disableModelInvocation, in that order.
[[nodiscard]] std::string write_skill_infos(std::span<const SkillInfo> infos);

}  // namespace vorl::core::skills
