// Loading the skills at start-up and injecting the enabled ones.
#include "app/commands/startup/skill_loader.hpp"

#include <algorithm>
#include <chrono>
#include <span>

#include <fmt/format.h>

#include "agent/agent.hpp"
#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "core/skills/skills_prompt.hpp"

namespace vorl::app::commands {
namespace {

namespace skills = core::skills;

// Builds a skill manager from a locator, publishes it through a shared field and then, if the
// settings enable any skills, appends one block of skill text to the agent's system prompt.
// load_skill_manager drives the steps in order: create, log, store, then pass the stored manager
// to inject_enabled_skills. Both fields are shared handles, so their contents are reached only
// through lock(). A failed creation ends the run before either field is touched.
auto skill_loader_logger() { return base::log::get("vorl_agent_lib::commands"); }

// The unit is chosen before rounding: 1500 ms prints as "1.500s", while 999.9996 ms is still below
// the limit and prints as "1000.000ms".
std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  if (ms < 1000) return fmt::format("{:.3f}ms", ms);
  return fmt::format("{:.3f}s", ms / 1000);
}

std::vector<std::string> names_of(std::span<const skills::Skill* const> list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const skills::Skill* skill : list) names.push_back(skill->name);
  return names;
}

// The match is exact and case-sensitive, so "inject" does not enable "Inject". The result feeds
// only the log line below; build_skills_prompt receives the list itself.
bool is_enabled(const std::vector<std::string>& enabled, const std::string& name) {
  return std::find(enabled.begin(), enabled.end(), name) != enabled.end();
}

// Under the skill-manager field: the agent's handle is copied and its field
// released before the prompt changes.
void inject_enabled_skills(const skills::SkillManager& manager, const std::vector<std::string>& enabled,
                           const Field<std::shared_ptr<agent::Agent>>& agent_field) {
  // The lock is a temporary that ends with this statement. The copied shared_ptr keeps the agent
  // alive for the rest of the function even if the field is given another agent meanwhile.
  const std::shared_ptr<agent::Agent> agent = *agent_field->lock();
  if (!agent) return;
  const std::vector<const skills::Skill*> listed = skills::collect_skills(manager);
  for (const skills::Skill* skill : listed) {
    skill_loader_logger()->info("Skill '{}' - auto_inject: {}, disable_model_invocation: {}, in_enabled: {}", skill->name,
                   skill->auto_inject, skill->disable_model_invocation, is_enabled(enabled, skill->name));
  }
  const std::string block = skills::build_skills_prompt(listed, enabled);
  skill_loader_logger()->info("Skills prompt length: {}", block.size());
  // Without this return an empty block would still add a line break to the prompt.
  if (block.empty()) return;
  // The block is appended without looking for an earlier one, so a second run on the same agent
  // would repeat it.
  agent->update_system_prompt([&](const std::string& prompt) { return fmt::format("{}\n{}", prompt, block); });
  skill_loader_logger()->info("Loaded auto-inject skills into system prompt");
}

}  // namespace

void load_skill_manager(std::vector<std::string> enabled, Field<std::shared_ptr<agent::Agent>> agent,
                        Field<std::shared_ptr<skills::SkillManager>> skill_manager,
                        skills::SkillLocator locator) {
  skill_loader_logger()->info("Loading skill manager in background...");
  const auto started = std::chrono::steady_clock::now();
  auto created = skills::create_skill_manager(std::move(locator));
  if (!created) {
    skill_loader_logger()->error("Failed to create skill manager: {}", created.error().to_string());
    return;
  }
  auto manager = std::make_shared<skills::SkillManager>(std::move(*created));
  skill_loader_logger()->info("Skill manager loaded in {}, skills: {}", elapsed_text(std::chrono::steady_clock::now() - started),
                 base::debug_quoted_list(names_of(skills::collect_skills(*manager))));
  *skill_manager->lock() = manager;
  skill_loader_logger()->info("Enabled skills from settings: {}", base::debug_quoted_list(enabled));
  // With nothing enabled the manager stays stored, but the prompt is left alone.
  if (enabled.empty()) return;
  // The field is read again because another holder may have changed it since the store above. The
  // lock is held through the injection so that the manager behind the reference stays in place;
  // the agent's lock is therefore taken inside this one, an order that other code needing both
  // should keep.
  auto held = skill_manager->lock();
  if (*held) inject_enabled_skills(**held, enabled, agent);
}

}  // namespace vorl::app::commands
