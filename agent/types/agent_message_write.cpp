// Writing agent messages: every key of the kind, in field order.
#include "agent/types/agent_message_json.hpp"

#include "agent/types/custom_content_json.hpp"
#include "base/json/value.hpp"
#include "base/rfc3339.hpp"
#include "llm/records_json.hpp"

namespace vorl::agent {
namespace {

using base::json::Writer;

// The key goes out even when there is no value, so an absent member shows up as null and is never
// left out. Block members follow the opposite rule, where an absent optional one is dropped.
void optional_string(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) w.string(*value);
  else w.null();
}

// Booleans need their own branch: a bool converts to an integer implicitly, so without the
// compile-time test true would go to the integer writer.
template <class T>
void optional_scalar(Writer& w, std::string_view key, const std::optional<T>& value) {
  w.key(key);
  if (!value) w.null();
  else if constexpr (std::is_same_v<T, bool>) w.boolean(*value);
  else w.integer(*value);
}

// An empty list still gives the key with []. Custom messages don't use this helper, because their
// body may also be a plain string.
void content(Writer& w, const std::vector<ContentBlock>& blocks) {
  w.key("content");
  w.begin_array();
  for (const ContentBlock& block : blocks) llm::write_content_block_json(w, block);
  w.end_array();
}

void timestamp(Writer& w, const Timestamp& time) {
  w.key("timestamp");
  w.string(base::format_utc_timestamp(time));
}

// Visitor with one overload per message kind. The order of calls in an overload is the member
// order in the output. Since std::visit needs a match for each alternative, a kind added to the
// variant won't compile until it is handled here. The overloads write bare members and rely on
// write_message to open and close the object.
struct Fields {
  Writer& w;
  void operator()(const UserMessageData& m) const {
    content(w, m.content);
    timestamp(w, m.timestamp);
  }
  void operator()(const AssistantMessageData& m) const {
    content(w, m.content);
    timestamp(w, m.timestamp);
    optional_string(w, "provider", m.provider);
    optional_string(w, "model", m.model);
  }
  void operator()(const ToolResultMessageData& m) const {
    w.key("tool_call_id");
    w.string(m.tool_call_id);
    w.key("tool_name");
    w.string(m.tool_name);
    content(w, m.content);
    w.key("is_error");
    w.boolean(m.is_error);
    timestamp(w, m.timestamp);
  }
  void operator()(const BranchSummaryMessageData& m) const {
    w.key("summary");
    w.string(m.summary);
    w.key("from_id");
    w.string(m.from_id);
    timestamp(w, m.timestamp);
  }
  void operator()(const CompactionSummaryMessageData& m) const {
    w.key("summary");
    w.string(m.summary);
    w.key("tokens_before");
    w.integer(m.tokens_before);
    timestamp(w, m.timestamp);
  }
  void operator()(const CustomMessageData& m) const {
    w.key("custom_type");
    w.string(m.custom_type);
    w.key("content");
    write_custom_message_content_json(w, m.content);
    w.key("display");
    w.boolean(m.display);
    w.key("details");
    // Details are free-form JSON, so they go through the generic value writer instead of a typed
    // helper.
    if (m.details) base::json::write_value(w, *m.details);
    else w.null();
    timestamp(w, m.timestamp);
  }
  void operator()(const BashExecutionMessageData& m) const {
    w.key("command");
    w.string(m.command);
    optional_string(w, "output", m.output);
    optional_scalar(w, "exit_code", m.exit_code);
    optional_scalar(w, "cancelled", m.cancelled);
    optional_scalar(w, "truncated", m.truncated);
    optional_string(w, "full_output_path", m.full_output_path);
    timestamp(w, m.timestamp);
  }
};

// The role comes first, and the visitor then adds its members to the same open object, so the data
// isn't nested under a key of its own.
void write_message(Writer& w, const AgentMessage& message) {
  w.begin_object();
  w.key("role");
  w.string(agent_message_tag(message.kind()));
  std::visit(Fields{w}, message.value);
  w.end_object();
}

}  // namespace

// The enum value is the index, so the tags must stand in the order of AgentMessageKind. A kind
// counted in kAgentMessageKindCount but given no tag here would yield an empty text. The view
// refers to static storage and stays valid after the call.
std::string_view agent_message_tag(AgentMessageKind kind) noexcept {
  static constexpr std::string_view kTags[kAgentMessageKindCount] = {
      "User", "Assistant", "ToolResult", "BranchSummary", "CompactionSummary", "Custom",
      "BashExecution"};
  return kTags[static_cast<std::size_t>(kind)];
}

void write_agent_message_compact(Writer& writer, const AgentMessage& message) {
  write_message(writer, message);
}

void write_agent_message_pretty(Writer& writer, const AgentMessage& message) {
  write_message(writer, message);
}

// Builds its own writer, so the text taken from it holds just this one message.
std::string agent_message_to_json(const AgentMessage& message, base::json::Style style) {
  Writer writer(style);
  write_message(writer, message);
  return writer.take();
}

}  // namespace vorl::agent
