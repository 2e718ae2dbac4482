// Creating a skill folder and its SKILL.md without ever losing a file.
#include "core/skills/create_skill.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/files.hpp"
#include "base/os_error.hpp"

namespace vorl::core::skills {

namespace {

namespace fs = std::filesystem;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Names that could leave the skills folder, on any platform the front-end
// may have come from.
bool is_unsafe_folder_name(std::string_view name) {
  if (name == "..") return true;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return true;
  return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

}  // namespace

fs::path skills_folder_for(std::string_view location, const SkillLocator& locator) {
  if (location == "user") return user_skills_dir(locator.home_dir().value_or("."));
  return project_skills_dir(locator.current_dir().value_or("."));
}

std::expected<fs::path, std::string> create_skill(const fs::path& skills_folder,
                                                  std::string_view file_name,
                                                  std::string_view content) {
  if (is_unsafe_folder_name(file_name))
    return std::unexpected(fmt::format("Invalid skill folder name: {}", file_name));
  const fs::path skill_dir = file_name.empty() ? skills_folder : skills_folder / file_name;
  if (auto made = base::create_private_dirs(skill_dir); !made)
    return std::unexpected(
        fmt::format("Failed to create skill directory: {}", base::os_error_text(made.error().code.value())));
  fs::path file = skill_dir / "SKILL.md";
  if (auto written = base::write_new_file(file, content); !written) {
    if (written.error().code == std::errc::file_exists)
      return std::unexpected(fmt::format("Skill file already exists: {}", file.string()));
    return std::unexpected(
        fmt::format("Failed to write skill file: {}", base::os_error_text(written.error().code.value())));
  }
  return file;
}

}  // namespace vorl::core::skills
