// get_skills and create_skill.
#include "app/commands/skill_commands.hpp"

#include "app/commands/args.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/skills/create_skill.hpp"
#include "core/skills/skill_info.hpp"

namespace vorl::app::commands {
namespace {

namespace skills = core::skills;

auto logger() { return base::log::get("vorl_agent_lib::commands::skills"); }

}  // namespace

// The slot stays locked from here until the reply is built, because the reload changes the manager
// in place and a second caller must not see it halfway.
CommandReply get_skills(const Field<std::shared_ptr<skills::SkillManager>>& skill_manager) {
  auto held = skill_manager->lock();
  if (!*held) return std::unexpected(std::string(kSkillManagerNotInitialized));
  skills::SkillManager& manager = **held;
  if (auto reloaded = manager.reload_skills(); !reloaded) {
    logger()->warn("Failed to reload skills: {}", reloaded.error().to_string());
  } else {
    logger()->info("Skills reloaded successfully");
  }
  for (const skills::SkillDiagnostic& diagnostic : manager.diagnostics()) {
    // A file name on disk can be any bytes, so the path is made valid UTF-8 before it goes into
    // the log text.
    logger()->warn("Skill diagnostic: {} - {}", base::to_valid_utf8(diagnostic.path.native()),
                   diagnostic.message);
  }
  // These are plain pointers to the manager's own skills. They must be turned into text before
  // `held` releases the lock, since another call's reload could replace what they point to.
  const std::vector<const skills::Skill*> listed = skills::collect_skills(manager);
  logger()->info("Found {} skills after reload", listed.size());
  return JsonText{skills::write_skill_infos(skills::collect_skill_infos(listed))};
}

CommandResult create_skill(const std::string& location, const std::string& file_name,
                           const std::string& content, const skills::SkillLocator& locator) {
  auto created = skills::create_skill(skills::skills_folder_for(location, locator), file_name, content);
  if (!created) return std::unexpected(std::move(created.error()));
  // The JSON library throws when it serializes a string that is not valid UTF-8, so the path is
  // converted first.
  return nlohmann::json(base::to_valid_utf8(created->native()));
}

CommandReply get_skills_command(const CommandInput&) { return get_skills(app_state().skill_manager); }

CommandResult create_skill_command(const CommandInput& in) {
  // The display name is read as the page sends it; the file's front matter
  // names the skill.
  auto name = read_text(in, "name");
  // A missing or non-text name ends the call here, although the value goes no further. Arguments
  // are checked in the order name, location, template, fileName, and the first bad one gives the
  // error, before anything is written.
  if (!name) return std::unexpected(name.error());
  auto location = read_text(in, "location");
  if (!location) return std::unexpected(location.error());
  auto content = read_text(in, "template");
  if (!content) return std::unexpected(content.error());
  auto file_name = read_text(in, "fileName");
  if (!file_name) return std::unexpected(file_name.error());
  return create_skill(*location, *file_name, *content);
}

}  // namespace vorl::app::commands
