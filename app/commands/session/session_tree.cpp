// The session tree dialog: session_get_tree, and the two navigations that
// rewind to just before a chosen entry, with or without a summary of the
// branch being left.
#include <algorithm>
#include <map>

#include "app/commands/args.hpp"
#include "app/commands/session/session_commands.hpp"
#include "app/commands/session/session_common.hpp"
#include "base/cancel.hpp"
#include "base/utf8.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/branch_summary.hpp"

namespace vorl::app::commands {
namespace {

using core::session::SessionEntry;
using nlohmann::ordered_json;

// Serves the session tree as JSON nodes and moves the open session to another point in that tree.
// session_get_tree takes the tree under the manager lock and builds the reply after releasing it.
// Both navigations take the chat hold first, change the session under the manager lock, and hand
// the resulting messages to the agent once that lock is released. An error from the manager
// returns before the agent is touched, so the agent keeps its messages when a navigation fails.
constexpr std::size_t kPreviewCharacters = 50;

// The cut comes after joining, so all blocks share the 50 characters: a first block of 45 leaves
// room for the space and 4 characters of the next.
std::string preview_of(const std::vector<llm::ContentBlock>& blocks) {
  std::string text;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += ' ';
    text += llm::content_block_to_text(blocks[i]);
  }
  return std::string(base::first_chars(text, kPreviewCharacters));
}

// Gives the type name and the preview of a node. Messages show their own text; compactions, branch
// summaries and other entries get a fixed label, and a message of another role gets an empty
// preview.
std::pair<const char*, std::string> type_and_preview(const SessionEntry& entry) {
  using namespace core::session;
  if (const auto* message = entry.get_if<MessageEntry>()) {
    if (const auto* user = message->message.get_if<agent::UserMessageData>()) return {"user", preview_of(user->content)};
    if (const auto* answer = message->message.get_if<agent::AssistantMessageData>())
      return {"assistant", preview_of(answer->content)};
    if (const auto* result = message->message.get_if<agent::ToolResultMessageData>())
      return {"tool_result", preview_of(result->content)};
    return {"message", ""};
  }
  if (entry.get_if<CompactionEntry>() != nullptr) return {"compaction", "Compaction"};
  if (entry.get_if<BranchSummaryEntry>() != nullptr) return {"branch", "Branch"};
  return {"other", "Entry"};
}

CommandReply session_get_tree(const AppState& state) {
  // Declared outside the lock's scope so that sorting and building the JSON do not keep other
  // users of the manager waiting.
  core::session::EntryTree tree;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    tree = (*manager)->current_session_info();
  }
  // These pointers refer to entries inside `tree`, which therefore must not change until the nodes
  // are built.
  std::vector<const SessionEntry*> entries;
  entries.reserve(tree.entries.size());
  for (const auto& [id, entry] : tree.entries) entries.push_back(&entry);
  // The map's own order is that of its container, so the entries are sorted before both the child
  // lists and the nodes are made from them.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return listed_before(*a, *b); });
  // Children from one pass over the entries, earliest first like the nodes.
  std::map<std::string_view, std::vector<std::string_view>> children;
  // The map holds views of the ids, not copies, so it too depends on `tree` staying alive. An
  // entry whose parent is not in the tree still becomes a node of its own, but no node lists it as
  // a child.
  for (const SessionEntry* entry : entries)
    if (const auto& parent = entry->parent_id()) children[*parent].push_back(entry->id());

  ordered_json nodes = ordered_json::array();
  for (const SessionEntry* entry : entries) {
    const auto [type, preview] = type_and_preview(*entry);
    ordered_json node;
    node["id"] = entry->id();
    // Null marks an entry without a parent, so the key is present on every node.
    node["parent_id"] = entry->parent_id() ? ordered_json(*entry->parent_id()) : ordered_json();
    node["entry_type"] = type;
    node["preview"] = preview;
    node["timestamp"] = session_time_text(entry->timestamp());
    node["children"] = ordered_json::array();
    // Looked up with `find`, so an entry without children keeps its empty array and adds nothing
    // to the map.
    if (auto found = children.find(entry->id()); found != children.end())
      for (std::string_view child : found->second) node["children"].push_back(child);
    nodes.push_back(std::move(node));
  }
  ordered_json reply;
  reply["root_id"] = tree.root_id;
  reply["current_leaf_id"] = tree.current_leaf_id ? ordered_json(*tree.current_leaf_id) : ordered_json();
  reply["nodes"] = std::move(nodes);
  return ordered_reply(reply);
}

// Rewinds the session to the chosen entry and gives the agent the messages the manager returns for
// that point.
CommandResult session_navigate_to(const AppState& state, const AppHandle& app, const std::string& entry_id) {
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  std::vector<llm::Message> messages;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    auto navigated = (*manager)->navigate_to(entry_id);
    if (!navigated) return std::unexpected(navigated.error().to_string());
    messages = std::move(*navigated);
  }
  // Taken before the list is moved into the agent, because the reply still needs the number.
  const std::size_t count = messages.size();
  sync_agent_messages(state, std::move(messages), "Synced {} messages to agent state");
  return nlohmann::json(fmt::format("Navigated to {}, {} messages loaded", short_id(entry_id), count));
}

// Works like session_navigate_to, but may also add a summary of the branch being left. The manager
// stays locked from the navigation until the messages are read, so the list matches the branch
// that was just opened.
CommandResult session_navigate_with_summary(const AppState& state, const AppHandle& app, const std::string& entry_id) {
  auto hold = hold_chat_for_session_change(state, app);
  if (!hold) return std::unexpected(std::move(hold).error());
  std::optional<std::string> summary;
  std::vector<llm::Message> messages;
  {
    auto manager = state.session_manager->lock();
    if (!*manager) return std::unexpected(std::string(kSessionManagerNotInitialized));
    auto navigated = core::session::navigate_with_summary(**manager, entry_id, true, base::CancelToken());
    if (!navigated) return std::unexpected(navigated.error().to_string());
    // Navigation can succeed without a summary; the reply then has a null `summary` and
    // `summary_generated` is false.
    if (navigated->summary) summary = navigated->summary->summary;
    // The branch as a load of the file would give it, summary included.
    messages = current_branch_messages(**manager);
  }
  sync_agent_messages(state, std::move(messages), "Synced {} messages to agent state after navigation");
  const bool generated = summary.has_value();
  return nlohmann::json{{"navigated_to", entry_id},
                        {"summary", generated ? nlohmann::json(*summary) : nlohmann::json()},
                        {"summary_generated", generated}};
}

}  // namespace

CommandReply session_get_tree_command(const CommandInput&) { return session_get_tree(app_state()); }

CommandResult session_navigate_to_command(const CommandInput& in) {
  auto entry_id = read_text(in, "entryId");
  // A missing or unusable argument returns here, before the chat hold is asked for, so a bad call
  // does not disturb a running chat.
  if (!entry_id) return std::unexpected(entry_id.error());
  return session_navigate_to(app_state(), in.app, *entry_id);
}

CommandResult session_navigate_with_summary_command(const CommandInput& in) {
  auto entry_id = read_text(in, "entryId");
  if (!entry_id) return std::unexpected(entry_id.error());
  return session_navigate_with_summary(app_state(), in.app, *entry_id);
}

}  // namespace vorl::app::commands
