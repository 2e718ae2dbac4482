// get_skills, create_skill and execute_skill.
#include "app/commands/skills/skill_commands.hpp"

#include <chrono>

#include "app/chat/intake.hpp"
#include "app/commands/args.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/skills/create_skill.hpp"
#include "core/skills/skill_info.hpp"

namespace vorl::app::commands {
namespace {

namespace skills = core::skills;

auto skill_commands_logger() { return base::log::get("vorl_agent_lib::commands::skills"); }

// The skill's instruction text, copied out under the manager's lock.
std::expected<std::string, std::string> runnable_skill_content(const AppState& state, const std::string& name) {
  // `held` keeps the field locked until the function returns, so the content is copied before
  // another command can reload the manager behind the raw `skill` pointer.
  auto held = state.skill_manager->lock();
  // The lock gives access to a shared_ptr, so the first star reaches the pointer and the test is
  // for null. Start-up fills it from a background task that initialize does not wait for, so a
  // command can arrive before it is set.
  if (!*held) return std::unexpected(std::string(kSkillManagerNotInitialized));
  const skills::Skill* skill = (*held)->get_skill(name);
  if (skill == nullptr) return std::unexpected("Skill '" + name + "' not found");
  if (skill->auto_inject) {
    return std::unexpected("Skill '" + name + "' is auto-injected into system prompt and cannot be executed manually.");
  }
  return skill->content;
}

// The id is "skill-" followed by the milliseconds since the clock's epoch, so two runs within the
// same millisecond would get the same id.
std::string skill_message_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return "skill-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// The lock is held from the reload to the finished JSON text. Reloading, reading the diagnostics
// and collecting the skills therefore see one state of the manager, and a second listing waits for
// the first.
CommandReply get_skills(const Field<std::shared_ptr<skills::SkillManager>>& skill_manager) {
  auto held = skill_manager->lock();
  if (!*held) return std::unexpected(std::string(kSkillManagerNotInitialized));
  skills::SkillManager& manager = **held;
  // A reload error is not answered to the page: the code goes on to list whatever the manager
  // holds after the attempt.
  if (auto reloaded = manager.reload_skills(); !reloaded) {
    skill_commands_logger()->warn("Failed to reload skills: {}", reloaded.error().to_string());
  } else {
    skill_commands_logger()->info("Skills reloaded successfully");
  }
  for (const skills::SkillDiagnostic& diagnostic : manager.diagnostics()) {
    skill_commands_logger()->warn("Skill diagnostic: {} - {}", base::to_valid_utf8(diagnostic.path.native()),
                   diagnostic.message);
  }
  // These are borrowed pointers into the manager, so they must be turned into text before the lock
  // goes or another reload runs. The return statement does that while `held` is still alive.
  const std::vector<const skills::Skill*> listed = skills::collect_skills(manager);
  skill_commands_logger()->info("Found {} skills after reload", listed.size());
  return JsonText{skills::write_skill_infos(skills::collect_skill_infos(listed))};
}

CommandResult create_skill(const std::string& location, const std::string& file_name,
                           const std::string& content, const skills::SkillLocator& locator) {
  auto created = skills::create_skill(skills::skills_folder_for(location, locator), file_name, content);
  if (!created) return std::unexpected(std::move(created.error()));
  // The path is cleaned to valid UTF-8 first because a file name can hold arbitrary bytes, and
  // nlohmann::json by default throws when it dumps a string that is not UTF-8.
  return nlohmann::json(base::to_valid_utf8(created->native()));
}

CommandResult execute_skill(const AppState& state, const AppHandle& app, const std::string& skill_name,
                            const std::optional<std::string>& args) {
  skill_commands_logger()->info("[execute_skill] Called with skill_name: {}", skill_name);
  // The manager's lock is released when this call returns, so it is not held while the message is
  // sent, which may last as long as a whole agent run.
  auto content = runnable_skill_content(state, skill_name);
  if (!content) return std::unexpected(std::move(content.error()));
  std::string message = std::move(*content);
  // With the content "Steps" and the args "be brief" the message becomes "Steps\n\nUser request:
  // be brief"; with absent or empty args it stays "Steps".
  if (args && !args->empty()) message += "\n\nUser request: " + *args;

  // The start event goes out before the update: it carries the message id, while the update holds
  // just the heading text.
  app.emit("message_start", nlohmann::json{{"messageId", skill_message_id()}});
  app.emit("message_update", nlohmann::json{{"content", "**Skill: " + skill_name + "**\n\n"}});
  // The window asked, so the answer goes to the window, never to a Feishu
  // chat that happens to be waiting.
  auto sent = chat::send_message_to_agent(state, app, std::move(message), {}, chat::Origin::window());
  if (!sent) return std::unexpected(std::move(sent).error());
  return nlohmann::json();
}

CommandReply get_skills_command(const CommandInput&) { return get_skills(app_state().skill_manager); }

// Arguments are read one after another and the first that cannot be read gives the answer, so a
// call lacking both "location" and "template" hears of "location".
CommandResult create_skill_command(const CommandInput& in) {
  // The display name is read as the page sends it; the file's front matter
  // names the skill.
  auto name = read_text(in, "name");
  if (!name) return std::unexpected(name.error());
  auto location = read_text(in, "location");
  if (!location) return std::unexpected(location.error());
  auto content = read_text(in, "template");
  if (!content) return std::unexpected(content.error());
  auto file_name = read_text(in, "fileName");
  if (!file_name) return std::unexpected(file_name.error());
  return create_skill(*location, *file_name, *content);
}

CommandResult execute_skill_command(const CommandInput& in) {
  auto skill_name = read_text(in, "skillName");
  if (!skill_name) return std::unexpected(skill_name.error());
  auto args = read_optional_text(in, "args");
  if (!args) return std::unexpected(args.error());
  // `args` is an optional inside an expected. The star removes the expected, so an argument the
  // page left out reaches execute_skill as an empty optional, not as an error.
  return execute_skill(app_state(), in.app, *skill_name, *args);
}

}  // namespace vorl::app::commands
