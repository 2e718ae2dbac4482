// Mapping skills to the panel's records and writing them.
#include "core/skills/skill_info.hpp"

#include "base/json/writer.hpp"
#include "base/utf8.hpp"

namespace vorl::core::skills {

// Turns loaded skills into plain records for the panel and writes those records as JSON.
// collect_skill_infos copies the fields it needs out of the Skill pointers, which must be
// non-null, so the records outlive a later reload. write_skill_infos then works from the records
// alone.
std::vector<SkillInfo> collect_skill_infos(std::span<const Skill* const> skills) {
  std::vector<SkillInfo> infos;
  infos.reserve(skills.size());
  for (const Skill* skill : skills) {
    // The path is the one field repaired to valid UTF-8, since a file name may hold arbitrary
    // bytes while skill texts were checked when read.
    infos.push_back({.name = skill->name,
                     .description = skill->description,
                     .file_path = base::to_valid_utf8(skill->file_path.native()),
                     .source = std::string(skill_source_name(skill->source)),
                     .content = skill->content,
                     .auto_inject = skill->auto_inject,
                     .read_when = skill->read_when,
                     .disable_model_invocation = skill->disable_model_invocation});
  }
  return infos;
}

std::string write_skill_infos(std::span<const SkillInfo> infos) {
  base::json::Writer out;
  out.begin_array();
  for (const SkillInfo& info : infos) {
    out.begin_object();
    out.key("name");
    out.string(info.name);
    out.key("description");
    out.string(info.description);
    out.key("filePath");
    out.string(info.file_path);
    out.key("source");
    out.string(info.source);
    out.key("content");
    out.string(info.content);
    out.key("autoInject");
    out.boolean(info.auto_inject);
    out.key("readWhen");
    out.begin_array();
    // An empty list runs no iteration, so the key is still written, with an empty array.
    for (const std::string& scenario : info.read_when) out.string(scenario);
    out.end_array();
    out.key("disableModelInvocation");
    out.boolean(info.disable_model_invocation);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace vorl::core::skills
