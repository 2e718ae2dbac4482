// Stop marks: custom entries that name a stopped answer's entry.
#include "core/session/stopped_answers.hpp"

#include <optional>
#include <string>
#include <unordered_set>

#include "core/session/entry_tree.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::core::session {
namespace {

// Records a stopped answer as a custom entry that carries the answer's entry id, and later turns
// such entries back into the timestamps of the answers they name. Marking walks up from the leaf
// by parent ids; reading goes down the path from the root to the leaf, so a mark counts only while
// it lies on the current branch. Both directions rely on the same type constant and the same
// "entry_id" key, which have to change together.
const agent::AgentMessage* message_of(const SessionEntry* entry) {
  if (entry == nullptr) return nullptr;
  const auto* record = entry->get_if<MessageEntry>();
  return record == nullptr ? nullptr : &record->message;
}

// The id of the branch's last answer after its last user message, walking up
// from the leaf.
std::optional<std::string> last_answer_id(const EntryTree& tree) {
  std::optional<std::string> id = tree.current_leaf_id;
  std::unordered_set<std::string> seen;
  // insert reports false for an id already visited, so a parent chain that loops ends the walk
  // instead of running forever.
  while (id && seen.insert(*id).second) {
    const SessionEntry* entry = get_entry(tree.entries, *id);
    if (entry == nullptr) return std::nullopt;
    // Entries without a message, and messages of other roles such as tool results, are stepped
    // over to their parent.
    if (const agent::AgentMessage* message = message_of(entry)) {
      if (message->is<agent::AssistantMessageData>()) return id;
      if (message->is<agent::UserMessageData>()) return std::nullopt;
    }
    id = entry->parent_id();
  }
  return std::nullopt;
}

}  // namespace

std::expected<bool, CoreError> mark_stopped_answer(SessionManager& manager) {
  CustomEntry mark;
  {
    // The read handle ends with this block, before append_entry_under changes the session; what is
    // needed later is copied out.
    auto open = manager.read();
    const std::optional<std::string> answer = last_answer_id(open->tree);
    if (!answer) return false;
    // The mark hangs under the leaf, which may lie below the answer, for example at a tool result
    // that followed it.
    mark.parent_id = open->tree.current_leaf_id;
    mark.content = llm::JsonValue::object();
    mark.content["entry_id"] = *answer;
  }
  mark.id = new_uuid_v4();
  mark.timestamp = base::utc_now();
  mark.custom_type = std::string(kReplyStoppedType);
  if (auto appended = manager.append_entry_under(std::move(mark)); !appended)
    return std::unexpected(std::move(appended).error());
  return true;
}

std::vector<llm::Timestamp> stopped_answer_times(const SessionManager& manager) {
  auto open = manager.read();
  const EntryTree& tree = open->tree;
  std::vector<llm::Timestamp> times;
  if (!tree.current_leaf_id) return times;
  auto path = get_path_to(tree, *tree.current_leaf_id);
  if (!path) return times;
  for (const std::string& id : *path) {
    const SessionEntry* entry = get_entry(tree.entries, id);
    const auto* mark = entry == nullptr ? nullptr : entry->get_if<CustomEntry>();
    if (mark == nullptr || mark->custom_type != kReplyStoppedType || !mark->content.is_object()) continue;
    const auto named = mark->content.find("entry_id");
    if (named == mark->content.end() || !named->is_string()) continue;
    // A name that leads to no entry, or to something other than an assistant message, adds no
    // time.
    const agent::AgentMessage* message = message_of(get_entry(tree.entries, named->get<std::string>()));
    if (const auto* answer = message ? message->get_if<agent::AssistantMessageData>() : nullptr)
      times.push_back(answer->timestamp);
  }
  return times;
}

}  // namespace vorl::core::session
