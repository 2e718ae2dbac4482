// Writing a new skill file from the skills panel's template.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/skills/skill_manager.hpp"

namespace vorl::core::skills {

// The skills folder a new skill goes to: the user's for the location "user"
// (exactly), the project's for any other. "." stands in for a home or
// current folder the system cannot tell.
[[nodiscard]] std::filesystem::path skills_folder_for(
    std::string_view location, const SkillLocator& locator = SkillLocator::system());

// Writes `content` unchanged as SKILL.md in `skills_folder`/`file_name`,
// making the folders (mode 0700), and answers the file's path. An empty
// `file_name` means the skills folder itself. A name that could lead
// elsewhere ("..", a separator, NUL, a drive prefix) is refused before
// anything is made, and an existing SKILL.md is never replaced. The
// temporaries that creations killed before their link left, in the skills
// folder and each folder directly below it, are removed first (the folders
// stay). Failures are the texts the panel shows.
[[nodiscard]] std::expected<std::filesystem::path, std::string> create_skill(
    const std::filesystem::path& skills_folder, std::string_view file_name,
    std::string_view content);

}  // namespace vorl::core::skills
