// Session list rows: names, first messages and their JSON form.
#include "app/commands/session/session_rows.hpp"

#include "base/utf8.hpp"
#include "llm/content_block.hpp"

namespace vorl::app::commands {

using core::session::MessageEntry;
using core::session::SessionEntry;

// Turns session data into the values shown in a session list: a name from the file path, a first
// message and a message count from the entries, and the JSON object for a finished row. The
// functions keep no state and do not depend on each other; the caller fills the item and then
// converts it. A missing path becomes null, so the key is present in every row.
nlohmann::ordered_json session_list_item_json(const SessionListItem& item) {
  nlohmann::ordered_json row;
  row["id"] = item.id;
  row["name"] = item.name;
  row["path"] = item.path ? nlohmann::ordered_json(*item.path) : nlohmann::ordered_json();
  row["created"] = item.created;
  row["modified"] = item.modified;
  row["message_count"] = item.message_count;
  row["first_message"] = item.first_message;
  return row;
}

std::string session_display_name(const std::optional<std::filesystem::path>& path) {
  if (!path || !path->has_filename()) return "Untitled";
  // Only the last extension goes: "plan.v2.jsonl" gives "plan.v2".
  const std::string stem = path->stem().native();
  if (stem.empty() || !base::is_valid_utf8(stem)) return "Untitled";
  return stem;
}

std::string first_message_text(std::span<const SessionEntry* const> entries) {
  for (const SessionEntry* entry : entries) {
    const auto* message = entry->get_if<MessageEntry>();
    if (message == nullptr) continue;
    // Stays null for message kinds other than user and assistant, such as tool results, and the
    // loop then moves on.
    const std::vector<llm::ContentBlock>* content = nullptr;
    if (const auto* user = message->message.get_if<agent::UserMessageData>()) content = &user->content;
    if (const auto* answer = message->message.get_if<agent::AssistantMessageData>()) content = &answer->content;
    // The first block decides even if its text is empty; later blocks and messages are not tried.
    if (content != nullptr && !content->empty()) return llm::content_block_to_text(content->front());
  }
  return {};
}

// Counts message entries of every role, so tool results count too, while compactions and branch
// summaries do not.
std::uint64_t count_message_entries(std::span<const SessionEntry* const> entries) {
  std::uint64_t count = 0;
  for (const SessionEntry* entry : entries)
    if (entry->get_if<MessageEntry>() != nullptr) ++count;
  return count;
}

}  // namespace vorl::app::commands
