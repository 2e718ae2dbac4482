// The tagged form ("<arg_key>k</arg_key><arg_value>v</arg_value>" pairs) and
// the short form ("name, key=value") of a tool call written as text.
#include "agent/text_tool_calls.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/internal/log.hpp"
#include "base/unicode_text.hpp"
#include "base/regex.hpp"
#include "llm/providers/uuid_v4.hpp"

namespace vorl::agent {
namespace {

// Finds tool calls written as text in a reply's thinking and turns them into ToolCall values. Each
// Thinking block is searched for call blocks; a match is first read as tagged key and value pairs
// and, if that gives none, as the short form. A pattern that fails to compile or to search counts
// as no match, so nothing here reports an error. Arguments are gathered in a map, which sorts the
// keys and leaves one value per key.
constexpr std::string_view kCallPattern = "<tool_call>(.+?)</tool_call>";
constexpr std::string_view kArgPattern = "<arg_key>(.*?)</arg_key><arg_value>(.*?)</arg_value>";

std::string new_call_id() { return "call_" + llm::providers::uuid_v4_text().substr(0, 8); }

llm::JsonValue arguments_object(const std::map<std::string, std::string>& pairs) {
  llm::JsonValue object = llm::JsonValue::object();
  for (const auto& [key, value] : pairs) object[key] = value;
  return object;
}

std::map<std::string, std::string> tagged_pairs(std::string_view block) {
  std::map<std::string, std::string> pairs;
  auto pattern = base::Regex::compile(kArgPattern);
  if (!pattern) return pairs;
  auto matches = pattern->find_all(block);
  if (!matches) return pairs;
  for (const base::RegexMatch& match : *matches) {
    // A pair without a key is dropped; of equal keys the later wins, so c=1, b=2, c=5 gives b=2,
    // c=5.
    if (match[1].empty()) continue;
    pairs[std::string(match[1])] = std::string(match[2]);
  }
  return pairs;
}

// Cuts at the first comma, then at the first '=' after it: "bash, command=a=b, c" gives bash with
// command set to "a=b, c". Without a comma there is no call; without '=' the call has no
// arguments.
std::optional<llm::ToolCall> short_form(std::string_view inner) {
  const std::size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string name(base::trim_space(inner.substr(0, comma)));
  const std::string_view rest = inner.substr(comma + 1);
  std::map<std::string, std::string> pairs;
  if (const std::size_t eq = rest.find('='); eq != std::string_view::npos) {
    pairs[std::string(base::trim_space(rest.substr(0, eq)))] =
        std::string(base::trim_space(rest.substr(eq + 1)));
  }
  internal::agent_log()->info(
      "[LOOP] Extracted tool call (fallback) from thinking: {} with {} args", name, pairs.size());
  return llm::ToolCall{new_call_id(), name, arguments_object(pairs)};
}

std::optional<llm::ToolCall> call_from_match(const base::RegexMatch& match) {
  const std::string_view block = match[0];
  const std::string_view inner = match[1];
  const auto pairs = tagged_pairs(block);
  if (pairs.empty()) return short_form(inner);
  // The name is what stands before the first tag; since a pair was found, that tag is there.
  const std::string name(base::trim_space(inner.substr(0, inner.find("<arg_key>"))));
  internal::agent_log()->info("[LOOP] Extracted tool call from thinking: {} with {} args", name,
                              pairs.size());
  return llm::ToolCall{new_call_id(), name, arguments_object(pairs)};
}

}  // namespace

std::vector<llm::ToolCall> parse_text_tool_calls(const std::vector<llm::ContentBlock>& content) {
  std::vector<llm::ToolCall> calls;
  for (const llm::ContentBlock& block : content) {
    const auto* thinking = block.get_if<llm::ContentBlock::Thinking>();
    if (!thinking) continue;
    auto pattern = base::Regex::compile(kCallPattern);
    if (!pattern) continue;
    auto matches = pattern->find_all(thinking->thinking);
    if (!matches) continue;
    for (const base::RegexMatch& match : *matches) {
      if (auto call = call_from_match(match)) calls.push_back(std::move(*call));
    }
  }
  return calls;
}

}  // namespace vorl::agent
