// The block filter and the short ids that the sanitiser uses.
#include "base/utf8.hpp"
#include "core/session/messages.hpp"

namespace vorl::core::session {
namespace {

// Matches a block against a list of call ids, byte for byte; blocks that are not tool calls never
// match. next_kept_content_block uses it to step over listed calls while advancing the caller's
// span, so repeated calls with the same span walk the blocks once, in order.
bool is_listed_call(const llm::ContentBlock& block, std::span<const std::string> ids) {
  const auto* call = block.get_if<llm::ContentBlock::ToolCall>();
  if (!call) return false;
  for (const std::string& id : ids)
    if (id == call->id) return true;
  return false;
}

}  // namespace

std::optional<llm::ContentBlock> next_kept_content_block(std::span<const llm::ContentBlock>& rest,
                                                         std::span<const std::string> ids) {
  while (!rest.empty() && is_listed_call(rest.front(), ids)) rest = rest.subspan(1);
  if (rest.empty()) return std::nullopt;
  // A copy, because the span is read-only: the source blocks stay as they were.
  llm::ContentBlock kept = rest.front();
  rest = rest.subspan(1);
  return kept;
}

std::vector<std::string_view> collect_short_ids(std::span<const std::string> ids) {
  std::vector<std::string_view> out;
  out.reserve(ids.size());
  // The loop variable must stay a reference: the views point into the strings, and a copy made per
  // pass would leave them dangling.
  for (const std::string& id : ids) out.push_back(base::truncate_utf8(id, 8));
  return out;
}

}  // namespace vorl::core::session
