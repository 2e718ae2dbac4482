// One loaded skill, and the diagnostic a skill file leaves when a load
// rejects it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::skills {

// Which skills folder a skill came from; the user's is read first.
enum class SkillSource { User, Project };

// "user" or "project", as the skills panel shows it.
[[nodiscard]] std::string_view skill_source_name(SkillSource source);

struct Skill {
  std::string name;  // as written in the front matter, not trimmed
  std::string description;
  std::filesystem::path file_path;  // the skills folder joined with the names as found
  std::filesystem::path skill_dir;  // the folder holding the file
  std::vector<std::string> read_when;
  // The body, held from loading on: the file is never read again for it.
  std::string content;
  bool disable_model_invocation = false;
  bool auto_inject = false;
  SkillSource source = SkillSource::User;
};

struct SkillDiagnostic {
  std::filesystem::path path;
  std::string message;
  bool is_error = true;  // false for the duplicate-name warning
};

}  // namespace vorl::core::skills
