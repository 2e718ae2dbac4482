// The sanitiser: drops tool results without a call and tool calls without a
// result, and the assistant messages that this leaves without anything a
// chat-completions service would take.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/json/writer.hpp"
#include "base/log.hpp"
#include "core/session/messages.hpp"

namespace vorl::core::session {
namespace {

using namespace vorl::agent;

// Finds the tool call ids that lack a partner, removes what carries them, and counts again until
// nothing is left over. find_unpaired fills this record, sanitize_round builds a new list from it,
// and strip_calls decides for each assistant message whether it stays. Ids are matched over the
// whole list, regardless of order or repeats. A round removes every block and result under the ids
// it was given and adds none, so the loop ends.
struct Unpaired {
  std::vector<std::string> unclosed;  // calls without a result
  std::vector<std::string> orphaned;  // results without a call
  // Both totals count distinct ids, paired or not, and serve only the log.
  std::size_t call_keys = 0;
  std::size_t result_keys = 0;
  [[nodiscard]] bool empty() const { return unclosed.empty() && orphaned.empty(); }
};

// Collects both sets before comparing, so a result that stands ahead of its call still pairs with
// it. Two calls under one id are satisfied by a single result.
Unpaired find_unpaired(std::span<const AgentMessage> messages) {
  std::unordered_set<std::string> calls;
  std::unordered_set<std::string> results;
  for (const AgentMessage& message : messages) {
    if (const auto* result = message.get_if<ToolResultMessageData>()) {
      results.insert(result->tool_call_id);
    } else if (const auto* answer = message.get_if<AssistantMessageData>()) {
      for (const ContentBlock& block : answer->content)
        if (const auto* call = block.get_if<ContentBlock::ToolCall>()) calls.insert(call->id);
    }
  }
  Unpaired out;
  out.call_keys = calls.size();
  out.result_keys = results.size();
  // The sets are unordered, so the order of ids in these lists, and in the log lines made from
  // them, is not fixed.
  for (const std::string& key : calls)
    if (!results.contains(key)) out.unclosed.push_back(key);
  for (const std::string& key : results)
    if (!calls.contains(key)) out.orphaned.push_back(key);
  return out;
}

bool listed(std::span<const std::string> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Treats the one id as a span of length 1 and returns a string that owns its bytes, unlike the
// views it is cut from.
std::string short_id(const std::string& id) {
  return std::string(collect_short_ids(std::span(&id, 1)).front());
}

// Only the shortened ids are listed, quoted and escaped as JSON strings, for example ["call_123",
// "abc"]. A length above 1 means that something already follows the bracket, so a comma is due.
std::string log_list(std::span<const std::string> keys) {
  std::string out = "[";
  for (std::string_view key : collect_short_ids(keys)) {
    if (out.size() > 1) out += ", ";
    base::json::append_json_string(out, key);
  }
  return out + "]";
}

bool has_tool_call(const std::vector<ContentBlock>& blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const ContentBlock& b) { return b.is<ContentBlock::ToolCall>(); });
}

// The emptiness check is needed because all_of is true for an empty range; an empty message is not
// thinking only.
bool thinking_only(const std::vector<ContentBlock>& blocks) {
  return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [](const ContentBlock& b) {
    return b.is<ContentBlock::Thinking>();
  });
}

// Strips the unclosed calls. The message goes when that empties it or leaves
// thinking only: a service takes neither as an assistant turn. A message
// that carries calls with results stays, or their results would be orphans.
std::optional<AssistantMessageData> strip_calls(const AssistantMessageData& message,
                                                std::span<const std::string> unclosed,
                                                spdlog::logger& log) {
  // Without calls there is nothing to strip, but a thinking-only message still goes. An assistant
  // message with no blocks at all stays. This runs only when some id is unpaired; a list that
  // pairs up never gets here.
  if (!has_tool_call(message.content)) {
    if (thinking_only(message.content)) {
      log.debug("[Sanitize] Removing trailing assistant message with only tool calls");
      return std::nullopt;
    }
    return message;
  }
  // Copying the whole message first keeps its other fields; only the content is then rebuilt.
  AssistantMessageData kept = message;
  kept.content.clear();
  // Reads from the original message, since the content of the copy has just been cleared.
  std::span<const ContentBlock> rest(message.content);
  while (auto block = next_kept_content_block(rest, unclosed)) kept.content.push_back(std::move(*block));
  if (kept.content.empty() || thinking_only(kept.content)) {
    log.debug("[Sanitize] Removing trailing assistant message with only tool calls");
    return std::nullopt;
  }
  return kept;
}

std::vector<AgentMessage> sanitize_round(std::span<const AgentMessage> messages,
                                         const Unpaired& unpaired, spdlog::logger& log) {
  std::vector<AgentMessage> out;
  out.reserve(messages.size());
  for (const AgentMessage& message : messages) {
    // A result that has its call fails this test and reaches the plain copy at the end of the
    // loop.
    if (const auto* result = message.get_if<ToolResultMessageData>();
        result && listed(unpaired.orphaned, result->tool_call_id)) {
      log.debug("[Sanitize] Skipping orphaned tool result for tool_call_id={}",
                short_id(result->tool_call_id));
      continue;
    }
    if (const auto* answer = message.get_if<AssistantMessageData>()) {
      // An empty return means that the message is dropped; either way the loop must not fall
      // through to the copy below.
      if (auto kept = strip_calls(*answer, unpaired.unclosed, log)) out.emplace_back(std::move(*kept));
      continue;
    }
    out.push_back(message);
  }
  return out;
}

void log_unpaired(const Unpaired& unpaired, spdlog::logger& log) {
  if (!unpaired.unclosed.empty())
    log.warn("[Sanitize] Found {} unclosed tool calls that need removal: {}",
             unpaired.unclosed.size(), log_list(unpaired.unclosed));
  if (!unpaired.orphaned.empty())
    log.warn("[Sanitize] Found {} orphaned tool results that need removal: {}",
             unpaired.orphaned.size(), log_list(unpaired.orphaned));
}

}  // namespace

std::vector<AgentMessage> sanitize_agent_messages(std::vector<AgentMessage> messages) {
  // Returns before the logger is fetched, so an empty list leaves no log line.
  if (messages.empty()) return {};
  auto log = base::log::get("vorl_ai_core::session::messages");
  log->debug("[Sanitize] Starting sanitization of {} messages", messages.size());
  Unpaired unpaired = find_unpaired(messages);
  // The second figure is the number of distinct result ids, orphans included: one lone call and
  // one lone result under another id are logged as 1 and 1.
  log->info("[Sanitize] First pass complete: {} open tool calls, {} closed tool calls",
            unpaired.call_keys, unpaired.result_keys);
  log->debug("[Sanitize] Found {} open tool calls, {} closed tool calls", unpaired.call_keys,
             unpaired.result_keys);
  if (unpaired.empty()) {
    log->info("[Sanitize] No incomplete tool calls, returning {} messages directly",
              messages.size());
    return messages;
  }
  // Gathers ids over the rounds for the closing log line, which therefore counts distinct ids: two
  // orphaned results under the same id count as 1.
  std::unordered_set<std::string> unclosed_removed;
  std::unordered_set<std::string> orphaned_removed;
  // Taken before the move below, after which the size of the parameter can no longer be relied on.
  const std::size_t given = messages.size();
  std::vector<AgentMessage> out = std::move(messages);
  // Removing a message removes its calls, whose results must then go too;
  // repeat until the calls and results left pair up.
  while (!unpaired.empty()) {
    log_unpaired(unpaired, *log);
    // Must come before the recount at the end of the loop, which overwrites the lists.
    unclosed_removed.insert(unpaired.unclosed.begin(), unpaired.unclosed.end());
    orphaned_removed.insert(unpaired.orphaned.begin(), unpaired.orphaned.end());
    // The round reads the old list through a span and returns a separate vector, so the old one is
    // replaced only once the reading is done.
    out = sanitize_round(out, unpaired, *log);
    unpaired = find_unpaired(out);
  }
  log->info(
      "[Sanitize] Sanitization complete: {} messages -> {} messages (removed {} unclosed tool "
      "calls, {} orphaned tool results)",
      given, out.size(), unclosed_removed.size(), orphaned_removed.size());
  return out;
}

}  // namespace vorl::core::session
