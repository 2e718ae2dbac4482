// Creating a skill folder and its SKILL.md without ever losing a file.
#include "core/skills/create_skill.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>

#include <system_error>

#include "base/files.hpp"
#include "base/os_error.hpp"
#include "base/unique_dir.hpp"
#include "base/writer_temps.hpp"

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

// A creation killed before its link leaves its temporary in the folder of a
// skill that never came; no later write of another name goes there, so each
// creation clears those of every skill folder (and of the skills folder, for
// a nameless skill). The folders stay, and so does anything not a dead
// writer's temporary of a SKILL.md; failures are passed over.
void remove_dead_skill_temps(const fs::path& skills_folder) {
  const base::UniqueDir dir(
      base::UniqueFd(::open(skills_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir.valid()) return;
  const int top = dir.fd();
  base::remove_dead_writer_temps(top, "SKILL.md", base::TempScope::Target);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
      continue;
    }
    base::UniqueFd folder(
        ::openat(top, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid()) {
      base::remove_dead_writer_temps(folder.get(), "SKILL.md", base::TempScope::Target);
    }
  }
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
  remove_dead_skill_temps(skills_folder);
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
