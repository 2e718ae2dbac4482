// Removal of orphaned tool results, with its "[Sanitize]" log lines.
#include "agent/sanitize.hpp"

#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent/internal/log.hpp"

namespace vorl::agent {
namespace {

// Removes tool results whose call id matches no tool call in the list. One pass collects the ids
// of calls and of results and takes the difference; a second copies the messages without the
// orphans, leaving the input as it was. Position plays no part: a result that stands before its
// call still counts as answered.
std::set<std::string> orphaned_ids(const std::vector<llm::Message>& messages) {
  std::set<std::string> call_ids;
  std::set<std::string> result_ids;
  for (const llm::Message& message : messages) {
    if (message.role == llm::Role::Assistant) {
      for (const auto& block : message.content) {
        if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) {
          call_ids.insert(call->id);
        }
      }
    } else if (message.role == llm::Role::ToolResult && message.tool_call_id) {
      // A result without an id never enters the set, so it is kept.
      result_ids.insert(*message.tool_call_id);
    }
  }
  std::set<std::string> orphans;
  for (const std::string& id : result_ids) {
    if (!call_ids.contains(id)) orphans.insert(id);
  }
  return orphans;
}

}  // namespace

std::vector<llm::Message> sanitize_messages(const std::vector<llm::Message>& messages) {
  if (messages.empty()) return {};
  auto log = internal::agent_log();
  log->info("[Sanitize] Starting sanitization of {} messages", messages.size());
  const std::set<std::string> orphans = orphaned_ids(messages);
  if (orphans.empty()) {
    log->info("[Sanitize] No orphaned tool results found");
    return messages;
  }
  // Counts distinct ids, not messages: two results sharing one orphaned id are logged as one, and
  // both are dropped below.
  log->warn("[Sanitize] Found {} orphaned tool results: {}", orphans.size(), orphans);
  std::vector<llm::Message> kept;
  kept.reserve(messages.size());
  for (const llm::Message& message : messages) {
    const bool orphan = message.role == llm::Role::ToolResult && message.tool_call_id &&
                        orphans.contains(*message.tool_call_id);
    if (!orphan) kept.push_back(message);
  }
  log->info("[Sanitize] Sanitization complete: {} messages -> {} messages", messages.size(),
            kept.size());
  return kept;
}

}  // namespace vorl::agent
