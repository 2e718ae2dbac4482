// Chat rows from provider messages.
#include "app/commands/ui_messages.hpp"

#include <string>
#include <utility>

#include "app/commands/session_common.hpp"
#include "core/session/entry_tree.hpp"
#include "llm/content_block.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::ordered_json;

// Flattens a conversation into uniform JSON rows in message order. ui_messages picks the path by
// role, and this function creates each row with its full set of keys; the assistant and
// tool-result paths then overwrite the nulls they have values for. ordered_json keeps insertion
// order and overwriting a key does not move it, so the key order is fixed here alone.
ordered_json row(const char* type, std::string content, const llm::Message& message) {
  ordered_json out;
  out["id"] = core::session::new_uuid_v4();
  out["type"] = type;
  out["content"] = std::move(content);
  out["timestamp"] = session_time_text(message.timestamp);
  out["tool_call_id"] = nullptr;
  out["tool_name"] = nullptr;
  out["tool_args"] = nullptr;
  out["tool_result"] = nullptr;
  out["is_error"] = nullptr;
  return out;
}

// A break goes between every two blocks even if one has no text, so "a", "" and "b" give "a", an
// empty line and "b".
std::string joined_block_texts(const std::vector<llm::ContentBlock>& blocks) {
  std::string text;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += '\n';
    text += llm::content_block_to_text(blocks[i]);
  }
  return text;
}

// Unlike joined_block_texts, this adds a break only once there is text, so empty leading parts
// leave no blank line: "" then "b" gives just "b".
void add_part(std::string& text, std::string_view part) {
  if (!text.empty()) text += '\n';
  text += part;
}

// Text and calls are gathered separately, so the text row precedes the call rows whatever the
// block order. Text "Hi", a call and text "Bye" give one row with "Hi" and "Bye" on two lines,
// then the call's row.
void add_assistant_rows(const llm::Message& message, ordered_json& rows) {
  std::string text;
  // These point into message.content, which is not changed while they are in use.
  std::vector<const llm::ContentBlock::ToolCall*> calls;
  for (const llm::ContentBlock& block : message.content) {
    if (const auto* part = block.get_if<llm::ContentBlock::Text>()) {
      add_part(text, part->text);
    } else if (const auto* thinking = block.get_if<llm::ContentBlock::Thinking>()) {
      // Marked as the live reply marks it, so the page folds it alike.
      add_part(text, "<thinking>\n" + thinking->thinking + "\n</thinking>");
    } else if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) {
      calls.push_back(call);
    }
  }
  // A message of calls alone gets no empty text row, but one with neither text nor calls still
  // gets a single empty row, so it does not vanish from the chat.
  if (!text.empty() || calls.empty()) rows.push_back(row("assistant", std::move(text), message));
  for (const llm::ContentBlock::ToolCall* call : calls) {
    ordered_json call_row = row("tool_call", "", message);
    call_row["tool_call_id"] = call->id;
    call_row["tool_name"] = call->name;
    call_row["tool_args"] = call->arguments;
    rows.push_back(std::move(call_row));
  }
}

// The JSON value that starts at the first "{" (else "[") and runs to the
// end of the text, when there is one.
std::optional<ordered_json> embedded_json(const std::string& text) {
  std::size_t start = text.find('{');
  if (start == std::string::npos) start = text.find('[');
  if (start == std::string::npos) return std::nullopt;
  // The last two arguments mean no callback and no exceptions, so a failed parse comes back as a
  // discarded value. The parser accepts only whitespace after the value: `Done {"a":1}` gives the
  // object, `{"a":1} end` gives nothing.
  ordered_json value = ordered_json::parse(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), nullptr,
                                           false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Without embedded JSON, the content and the result are both the plain text. With it, the result
// becomes the parsed value, and the content changes only if that value is an object with a string
// under "content": `Done {"content":"ok"}` shows "ok" and keeps the whole object as the result.
ordered_json tool_result_row(const llm::Message& message) {
  const std::string text = joined_block_texts(message.content);
  std::string content = text;
  ordered_json result = text;
  if (auto value = embedded_json(text)) {
    if (value->is_object() && value->contains("content") && (*value)["content"].is_string()) {
      content = (*value)["content"].get<std::string>();
    }
    // Must follow the read of "content" above, because the move empties the value.
    result = std::move(*value);
  }
  ordered_json out = row("tool_result", std::move(content), message);
  if (message.tool_call_id) out["tool_call_id"] = *message.tool_call_id;
  if (message.tool_name) out["tool_name"] = *message.tool_name;
  out["tool_result"] = std::move(result);
  // Stays null when the message does not say, which keeps "unknown" apart from false.
  if (message.is_error) out["is_error"] = *message.is_error;
  return out;
}

}  // namespace

ordered_json ui_messages(const std::vector<llm::Message>& messages) {
  ordered_json rows = ordered_json::array();
  for (const llm::Message& message : messages) {
    switch (message.role) {
      case llm::Role::System:
      case llm::Role::Developer:
        rows.push_back(row("system", joined_block_texts(message.content), message));
        break;
      case llm::Role::User:
        rows.push_back(row("user", joined_block_texts(message.content), message));
        break;
      case llm::Role::Assistant:
        add_assistant_rows(message, rows);
        break;
      case llm::Role::ToolResult:
        rows.push_back(tool_result_row(message));
        break;
    }
  }
  return rows;
}

}  // namespace vorl::app::commands
