// The context of a path, and the manager's two operations over it.
#include "core/session/navigation.hpp"

#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/log_forms.hpp"
#include "core/session/manager.hpp"
#include "core/session/messages.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::core::session {
namespace {

using base::short_text;

// Rebuilds a conversation from the ids on a tree path and lets the session manager rewind to an
// earlier point. Ids are looked up, the entries' contributions are copied out, sanitised as agent
// messages and then converted to provider messages. navigate_to does this under a read guard for
// the path without its target, then takes a write guard to cut the tree down to that path and move
// the leaf. get_messages_to_leaf runs the same steps with the target included and leaves the tree
// as it is. Both log their progress through the logger below.
spdlog::logger& log() {
  static const auto logger = base::log::get("vorl_ai_core::session::manager");
  return *logger;
}

using base::first_chars;

// Blocks are run together without a separator, so a length limit applied by the caller covers the
// whole message and not one block.
std::string joined_text(const std::vector<llm::ContentBlock>& blocks) {
  std::string out;
  for (const llm::ContentBlock& block : blocks) out += llm::content_block_to_text(block);
  return out;
}

// Texts are cut to 30 characters and call ids to 8, which keeps a block's part of the log line
// short. Kinds without a branch here, such as images, give "Other"; the result is therefore never
// empty, and the caller's comma logic relies on that.
std::string describe_assistant_block(const llm::ContentBlock& block) {
  if (const auto* text = block.get_if<llm::ContentBlock::Text>())
    return fmt::format("Text({})", first_chars(text->text, 30));
  if (const auto* thinking = block.get_if<llm::ContentBlock::Thinking>())
    return fmt::format("Thinking({})", first_chars(thinking->thinking, 30));
  if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>())
    return fmt::format("ToolCall({}:{})", call->name, first_chars(call->id, 8));
  return "Other";
}

// The messages' texts move into the provider messages: a long session's
// context is copied once, out of its entries, and never again.
std::vector<llm::Message> to_llm_messages(std::vector<agent::AgentMessage>&& messages) {
  std::vector<llm::Message> out;
  out.reserve(messages.size());
  for (agent::AgentMessage& message : messages) out.push_back(agent_message_to_llm(std::move(message)));
  // The elements have been moved from by now; clearing leaves the caller with an empty vector
  // instead of hollow messages.
  messages.clear();
  return out;
}

// Shared by both manager operations, so a missing target reads the same from either, and the same
// as a missing entry reported by the path walk.
CoreError entry_not_found(std::string_view id) {
  return CoreError::session(fmt::format("Entry {} not found", id));
}

// Counts and logs what the walk of navigate_to takes into the context.
std::vector<agent::AgentMessage> collect_with_log_lines(std::span<const std::string> ids,
                                                        const EntryMap& entries) {
  // The three counters cover exactly the kinds for which entry_context_message returns something,
  // so their sum equals the size of the result. A new contributing kind needs a branch here as
  // well, or the summary line will count too few.
  std::uint32_t messages = 0;
  std::uint32_t branch_summaries = 0;
  std::uint32_t compactions = 0;
  std::vector<agent::AgentMessage> out;
  for (const std::string& id : ids) {
    const SessionEntry* entry = get_entry(entries, id);
    if (entry == nullptr) continue;
    if (const auto* message = entry->get_if<MessageEntry>()) {
      ++messages;
      // The description joins the message's texts: only for a log that shows it.
      if (log().should_log(spdlog::level::debug))
        log().debug("[Navigate] Message[{}]: {}", messages, describe_message_for_log(message->message));
    } else if (const auto* compaction = entry->get_if<CompactionEntry>()) {
      ++compactions;
      log().info("[Navigate] Including compaction: {} tokens", compaction->tokens_before);
    } else if (const auto* summary = entry->get_if<BranchSummaryEntry>()) {
      ++branch_summaries;
      log().info("[Navigate] Including branch summary: {}...", short_text(summary->summary, 50));
    }
    if (auto contribution = entry_context_message(*entry)) out.push_back(std::move(*contribution));
  }
  log().info("[Navigate] Collected {} messages, {} branch_summaries, {} compactions", messages,
             branch_summaries, compactions);
  return out;
}

}  // namespace

// The entry is const and stays in the tree, so what comes back is a copy that the caller may move
// from freely.
std::optional<agent::AgentMessage> entry_context_message(const SessionEntry& entry) {
  if (const auto* message = entry.get_if<MessageEntry>()) return message->message;
  if (const auto* compaction = entry.get_if<CompactionEntry>())
    return agent::CompactionSummaryMessageData{compaction->summary, compaction->tokens_before,
                                               compaction->timestamp};
  if (const auto* summary = entry.get_if<BranchSummaryEntry>())
    return agent::BranchSummaryMessageData{summary->summary, summary->from_id, summary->timestamp};
  return std::nullopt;
}

std::vector<agent::AgentMessage> collect_context_messages(std::span<const std::string> ids,
                                                          const EntryMap& entries) {
  std::vector<agent::AgentMessage> out;
  // An id yields at most one message, so this is an upper bound and the vector does not grow
  // again.
  out.reserve(ids.size());
  for (const std::string& id : ids)
    if (const SessionEntry* entry = get_entry(entries, id))
      if (auto contribution = entry_context_message(*entry)) out.push_back(std::move(*contribution));
  return out;
}

std::vector<llm::Message> build_context(std::span<const std::string> ids, const EntryMap& entries) {
  // Sanitising comes before conversion because it works on agent messages. A tool result whose
  // call is not on the path is dropped there, so the result can be shorter than the collected
  // list.
  return to_llm_messages(sanitize_agent_messages(collect_context_messages(ids, entries)));
}

std::string describe_message_for_log(const agent::AgentMessage& message) {
  if (const auto* user = message.get_if<agent::UserMessageData>())
    return fmt::format("User: {}", first_chars(joined_text(user->content), 50));
  if (const auto* answer = message.get_if<agent::AssistantMessageData>()) {
    std::string parts;
    for (const llm::ContentBlock& block : answer->content) {
      // Adds the comma before each part but the first; this works because a described block is
      // never an empty string.
      if (!parts.empty()) parts += ", ";
      parts += describe_assistant_block(block);
    }
    return "Assistant: " + parts;
  }
  if (const auto* result = message.get_if<agent::ToolResultMessageData>())
    return fmt::format("ToolResult(tool={}, id={}): {}", result->tool_name,
                       first_chars(result->tool_call_id, 8),
                       first_chars(joined_text(result->content), 30));
  return "Other";
}

// For the path root, u1, a1, u2 and target u2, the context covers root, u1 and a1, a1 becomes the
// leaf, and entries off that path are removed, side branches included. On failure the function
// returns before the write guard is taken, so the tree is unchanged.
std::expected<std::vector<llm::Message>, CoreError> SessionManager::navigate_to(
    std::string_view target_id) {
  log().info("[Navigate] Target: {}", short_text(target_id));
  std::vector<std::string> kept;
  std::vector<llm::Message> context;
  {
    // The guard lives just for this block. Ids and messages are copied out into kept and context,
    // so nothing refers to the map once it is released and write() is not requested while it is
    // still held.
    auto open = read();
    const EntryMap& entries = open->tree.entries;
    log().info("[Navigate] Tree has {} entries", entries.size());
    // Checked first so that a missing target gets its own log line; after this, get_path_to can
    // fail only on a missing ancestor.
    if (!entries.contains(target_id)) {
      log().error("[Navigate] Target entry {} not found in tree.entries", target_id);
      return std::unexpected(entry_not_found(target_id));
    }
    auto path = get_path_to(open->tree, target_id);
    if (!path) {
      log().error("[Navigate] get_path_to failed: {}", path.error().to_string());
      return std::unexpected(std::move(path).error());
    }
    kept = std::move(*path);
    const std::size_t path_length = kept.size();
    // Drops the target itself, so the conversation ends just before it. A path of one entry is
    // left alone here, so a root that is a message still appears in the context.
    if (kept.size() >= 2) kept.pop_back();
    log().info("[Navigate] Path length: {} entries (truncated from {})", kept.size(), path_length);
    context = to_llm_messages(sanitize_agent_messages(collect_with_log_lines(kept, entries)));
    log().info("[Navigate] Built context: {} messages after sanitization", context.size());
    // The target alone (the root) keeps the tree whole.
    if (path_length < 2) kept.clear();
  }
  std::optional<std::string> new_leaf;
  // With just one entry kept there is no leaf: going to u1 under the root leaves the root alone in
  // the tree and the leaf unset. The id is copied, since kept is still needed for the erase below.
  if (kept.size() >= 2) new_leaf = kept.back();
  auto open = write();
  EntryMap& entries = open->tree.entries;
  if (!kept.empty()) {
    // The set holds views into the strings of kept, so kept must not be changed until the erase is
    // done.
    std::unordered_set<std::string_view> on_path(kept.begin(), kept.end());
    const std::size_t before = entries.size();
    entries.erase_if([&](const auto& item) { return !on_path.contains(item.first); });
    log().info("[Navigate] Tree truncated, removed {} entries", before - entries.size());
  }
  // Runs even when nothing was erased: navigating to the root keeps all entries but clears the
  // leaf.
  open->tree.current_leaf_id = std::move(new_leaf);
  // Reads the value back from the tree because new_leaf has been moved from.
  log().info("[Navigate] Current leaf set to: {}", base::debug_optional(open->tree.current_leaf_id));
  return context;
}

// Unlike navigate_to, the target's own message is part of the result: for u2 the texts are q1, r1,
// q2. The read guard is held to the end, so the lookup, the walk and the copying see the same
// tree.
std::expected<std::vector<llm::Message>, CoreError> SessionManager::get_messages_to_leaf(
    std::string_view entry_id) const {
  log().info("[GetMessagesToLeaf] Target: {}", short_text(entry_id));
  auto open = read();
  const EntryMap& entries = open->tree.entries;
  log().info("[GetMessagesToLeaf] Tree has {} entries", entries.size());
  if (!entries.contains(entry_id)) {
    log().error("[GetMessagesToLeaf] Target entry {} not found", entry_id);
    return std::unexpected(entry_not_found(entry_id));
  }
  log().info("[GetMessagesToLeaf] Calling get_path_to...");
  auto path = get_path_to(open->tree, entry_id);
  if (!path) {
    log().error("[GetMessagesToLeaf] get_path_to failed: {}", path.error().to_string());
    return std::unexpected(std::move(path).error());
  }
  log().info("[GetMessagesToLeaf] Path length: {} entries", path->size());
  auto collected = collect_context_messages(*path, entries);
  // Saved before the move below, which gives the vector away; the log line needs the count from
  // before sanitising.
  const std::size_t collected_count = collected.size();
  auto sanitized = sanitize_agent_messages(std::move(collected));
  log().info("[GetMessagesToLeaf] Sanitization complete: {} -> {} messages", collected_count,
             sanitized.size());
  auto context = to_llm_messages(std::move(sanitized));
  log().info("[GetMessagesToLeaf] Built context: {} messages after sanitization", context.size());
  log().info("[GetMessagesToLeaf] Completed: {} messages", context.size());
  return context;
}

}  // namespace vorl::core::session
