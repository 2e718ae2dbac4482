// SkillManager: the skills found in the user's and the project's skills
// folders, by exact name, with a diagnostic for every file a load rejected.
// It has no lock of its own; its owner serialises reloads and reads.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/config/core_error.hpp"
#include "core/skills/skill.hpp"

namespace vorl::core::skills {

inline constexpr std::string_view kNoCurrentDirMessage = "Could not get current directory";

// The current folder of the process, or none when the system cannot tell.
[[nodiscard]] std::optional<std::filesystem::path> current_dir();

// How a load finds the home and current folders; asked afresh at each load.
struct SkillLocator {
  std::function<std::optional<std::filesystem::path>()> home_dir;
  std::function<std::optional<std::filesystem::path>()> current_dir;

  // The home folder and the process's current folder.
  [[nodiscard]] static SkillLocator system();
};

// ~/.dazeruvuv/agent/skills under `home`.
[[nodiscard]] std::filesystem::path user_skills_dir(const std::filesystem::path& home);
// .dazeruvuv/skills under `folder`.
[[nodiscard]] std::filesystem::path project_skills_dir(const std::filesystem::path& folder);

class SkillManager {
 public:
  explicit SkillManager(SkillLocator locator = SkillLocator::system())
      : locator_(std::move(locator)) {}

  // Empties the skills and diagnostics and reads both folders again: the
  // user's first, so its skills hide the project's of the same name. On a
  // failure the skills read before it stay.
  [[nodiscard]] std::expected<void, CoreError> reload_skills();

  // The skill whose name equals `name` byte for byte.
  [[nodiscard]] const Skill* get_skill(std::string_view name) const;

  [[nodiscard]] const std::unordered_map<std::string, Skill>& skills() const { return skills_; }
  // In the order they arose during the last load.
  [[nodiscard]] const std::vector<SkillDiagnostic>& diagnostics() const { return diagnostics_; }

 private:
  [[nodiscard]] std::expected<void, CoreError> load_skills();
  [[nodiscard]] std::expected<void, CoreError> load_folder(const std::filesystem::path& folder,
                                                           SkillSource source);
  void parse_skill_file(const std::filesystem::path& path, SkillSource source);

  SkillLocator locator_;
  std::unordered_map<std::string, Skill> skills_;
  std::vector<SkillDiagnostic> diagnostics_;
};

// A manager loaded from disk, or the error that ended the load.
[[nodiscard]] std::expected<SkillManager, CoreError> create_skill_manager(
    SkillLocator locator = SkillLocator::system());

// Every skill, in the map's own order (unsorted; it may change between runs).
// The pointers stay valid until the manager is reloaded.
[[nodiscard]] std::vector<const Skill*> collect_skills(const SkillManager& manager);

}  // namespace vorl::core::skills
