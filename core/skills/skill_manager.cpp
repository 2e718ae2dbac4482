// Loading the two skills folders into the manager.
#include "core/skills/skill_manager.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log_forms.hpp"
#include "base/try.hpp"
#include "core/config/home.hpp"
#include "core/skills/frontmatter.hpp"
#include "core/skills/skill_files.hpp"

namespace vorl::core::skills {

namespace {

namespace fs = std::filesystem;

// Whatever is there counts, a file included (its listing then fails); a link
// counts when its target is there.
bool path_exists(const fs::path& path) {
  // stat follows links, so a dangling one counts as absent, as does a path for which stat fails
  // for another reason.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// The error_code overload keeps a failure, such as a working folder that was deleted, from
// throwing.
std::optional<fs::path> current_dir() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  if (error) return std::nullopt;
  return folder;
}

// current_dir is qualified because inside SkillLocator the bare name means the data member.
SkillLocator SkillLocator::system() {
  return SkillLocator{.home_dir = config::find_home_dir, .current_dir = skills::current_dir};
}

fs::path user_skills_dir(const fs::path& home) {
  return home / ".dazeruvuv" / "agent" / "skills";
}

fs::path project_skills_dir(const fs::path& folder) { return folder / ".dazeruvuv" / "skills"; }

// Clearing comes first: skills left from the previous load would make their own files count as
// duplicates. It also ends the life of pointers handed out by get_skill and collect_skills.
std::expected<void, CoreError> SkillManager::reload_skills() {
  skills_.clear();
  diagnostics_.clear();
  return load_skills();
}

// The map is keyed by std::string without a transparent hash, so the view is copied for the
// lookup. The result points into the map, or is nullptr for an unknown name.
const Skill* SkillManager::get_skill(std::string_view name) const {
  const auto found = skills_.find(std::string(name));
  return found == skills_.end() ? nullptr : &found->second;
}

// The order decides which skill wins a shared name. A missing home ends the load before anything
// is read, while the current folder is asked for only after the user's skills are in.
std::expected<void, CoreError> SkillManager::load_skills() {
  const auto home = locator_.home_dir();
  if (!home) return std::unexpected(CoreError::message(config::kNoHomeMessage));
  VORL_TRY(load_folder(user_skills_dir(*home), SkillSource::User));
  const auto folder = locator_.current_dir();
  if (!folder) return std::unexpected(CoreError::message(std::string(kNoCurrentDirMessage)));
  return load_folder(project_skills_dir(*folder), SkillSource::Project);
}

std::expected<void, CoreError> SkillManager::load_folder(const fs::path& folder,
                                                         SkillSource source) {
  // An absent folder is normal and loads nothing; only one that exists can fail the load.
  if (!path_exists(folder)) return {};
  return find_skill_files(folder, [&](const fs::path& path) { parse_skill_file(path, source); });
}

void SkillManager::parse_skill_file(const fs::path& path, SkillSource source) {
  const auto text = read_skill_text(path);
  // Unreadable or non-UTF-8 files are passed over without a diagnostic, unlike the rejections
  // below.
  if (!text) return;
  auto parsed = parse_skill_frontmatter(*text);
  if (!parsed) {
    diagnostics_.push_back({path, fmt::format("Failed to parse frontmatter: {}", parsed.error())});
    return;
  }
  SkillFrontmatter& front = parsed->frontmatter;
  // Only a description of zero length is refused; a single space passes.
  if (front.description.empty()) {
    diagnostics_.push_back({path, "Missing description"});
    return;
  }
  // The first file to claim a name keeps it, also within one folder, where the file-system order
  // then decides.
  if (const Skill* held = get_skill(front.name)) {
    diagnostics_.push_back({path,
                            fmt::format("Duplicate skill name '{}', already defined at {}",
                                        front.name, base::debug_quoted(held->file_path.native())),
                            false});
    return;
  }
  fs::path skill_dir = path.has_parent_path() ? path.parent_path() : path;
  // The key needs its own copy, because front.name is moved into the Skill in the same call.
  std::string name = front.name;
  skills_.emplace(std::move(name),
                  Skill{.name = std::move(front.name),
                        .description = std::move(front.description),
                        .file_path = path,
                        .skill_dir = std::move(skill_dir),
                        .read_when = std::move(front.read_when),
                        .content = std::move(parsed->content),
                        .disable_model_invocation = front.disable_model_invocation,
                        .auto_inject = front.auto_inject,
                        .source = source});
}

// On failure the partly filled manager is dropped with the error. To keep what was read before the
// failure, hold a SkillManager and call reload_skills on it.
std::expected<SkillManager, CoreError> create_skill_manager(SkillLocator locator) {
  SkillManager manager(std::move(locator));
  VORL_TRY(manager.reload_skills());
  return manager;
}

std::vector<const Skill*> collect_skills(const SkillManager& manager) {
  std::vector<const Skill*> skills;
  skills.reserve(manager.skills().size());
  // The pointers refer to the map's own elements, so the manager must outlive the returned vector.
  for (const auto& [name, skill] : manager.skills()) skills.push_back(&skill);
  return skills;
}

}  // namespace vorl::core::skills
