// Chat rows from provider messages.
#include "app/commands/session/ui_messages.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/session/session_common.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "core/session/entry_tree.hpp"
#include "llm/content_block.hpp"

namespace vorl::app::commands {
namespace {

using base::json::Writer;
using nlohmann::ordered_json;

// The fields a row has beyond its type, content and time; absent ones are null.
struct RowTail {
  // The pointers and the view here borrow from the message or from the caller's locals, so
  // whatever they point at must live until write_row returns.
  const std::string* tool_call_id = nullptr;
  const std::string* tool_name = nullptr;
  const nlohmann::json* tool_args = nullptr;
  // The result as a value read from its text, else as the text itself.
  const ordered_json* result_value = nullptr;
  // Optional so that an empty result is written as "" while a row that has none gets null.
  std::optional<std::string_view> result_text;
  std::optional<bool> is_error;
  bool stopped = false;
};

void optional_text(Writer& out, const char* key, const std::string* text) {
  out.key(key);
  if (text != nullptr) out.string(*text);
  else out.null();
}

// Writes the ten keys in every row, using null (or false for "stopped") where the tail has
// nothing. The calls run in the order of the keys in the text, which the tests check, so moving a
// block here changes the output.
void write_row(Writer& out, const char* type, std::string_view content, const llm::Message& message,
               const RowTail& tail = {}) {
  out.begin_object();
  out.key("id");
  out.string(core::session::new_uuid_v4());
  out.key("type");
  out.string(type);
  out.key("content");
  out.string(content);
  out.key("timestamp");
  out.string(session_time_text(message.timestamp));
  optional_text(out, "tool_call_id", tail.tool_call_id);
  optional_text(out, "tool_name", tail.tool_name);
  out.key("tool_args");
  if (tail.tool_args != nullptr) base::json::write_value(out, *tail.tool_args);
  else out.null();
  out.key("tool_result");
  // The parsed value wins over the text, so a caller sets one of the two and a row with neither
  // gets null.
  if (tail.result_value != nullptr) base::json::write_value(out, *tail.result_value);
  else if (tail.result_text) out.string(*tail.result_text);
  else out.null();
  out.key("is_error");
  if (tail.is_error) out.boolean(*tail.is_error);
  else out.null();
  out.key("stopped");
  out.boolean(tail.stopped);
  out.end_object();
}

// The blocks' text forms joined by new lines; a lone text block is viewed
// where it stands, the usual case for long tool results.
std::string_view joined_block_texts(const std::vector<llm::ContentBlock>& blocks, std::string& joined) {
  // The view returned here points into the blocks, while the one at the end points into joined.
  // Both must outlive the view, and a lone image or other block still goes through the loop.
  if (blocks.size() == 1)
    if (const auto* text = blocks.front().get_if<llm::ContentBlock::Text>()) return text->text;
  // A text "see" followed by an image gives "see\n[Image]", and an empty list gives an empty text.
  // The loop appends without clearing, so joined has to come in empty.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += llm::content_block_to_text(blocks[i]);
  }
  return joined;
}

// The new line goes in only once there is text before it, so an empty first part leaves no blank
// line: "" then "b" gives "b".
void add_part(std::string& text, std::string_view part) {
  if (!text.empty()) text += '\n';
  text += part;
}

// Gathers the text and thinking blocks into one row and then writes a row per tool call, returning
// how many it wrote. Text that stands after a call in the message still lands in the row before
// the calls, and other kinds of block are passed over.
std::size_t add_assistant_rows(Writer& out, const llm::Message& message, bool stopped) {
  std::string text;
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
  std::size_t rows = 0;
  // An answer with neither text nor calls still gets an empty row, so each answer has at least one
  // row and a stopped one has somewhere to carry its mark.
  if (!text.empty() || calls.empty()) {
    RowTail tail;
    tail.stopped = stopped;
    write_row(out, "assistant", text, message, tail);
    ++rows;
  }
  for (const llm::ContentBlock::ToolCall* call : calls) {
    RowTail tail;
    // An answer of calls only is marked on its first call.
    tail.stopped = stopped && rows == 0;
    tail.tool_call_id = &call->id;
    tail.tool_name = &call->name;
    tail.tool_args = &call->arguments;
    write_row(out, "tool_call", "", message, tail);
    ++rows;
  }
  return rows;
}

// The JSON value that starts at the first "{" (else "[") and runs to the
// end of the text, when there is one.
std::optional<ordered_json> embedded_json(std::string_view text) {
  // In "Result: {"n":1}" the brace is at 8 and the parse starts there. In "[x] {"a":[1]}" the
  // brace at 4 is taken although a bracket comes earlier.
  std::size_t start = text.find('{');
  if (start == std::string_view::npos) start = text.find('[');
  if (start == std::string_view::npos) return std::nullopt;
  // With exceptions off, bad JSON comes back as a discarded value. The parser wants the input to
  // end with the value, so "{"n":1} done" is refused and the result stays plain text.
  ordered_json value = ordered_json::parse(text.substr(start), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void add_tool_result_row(Writer& out, const llm::Message& message) {
  std::string joined;
  const std::string_view text = joined_block_texts(message.content, joined);
  std::string_view content = text;
  // Has to outlive write_row, because content and the tail may both point into it.
  const std::optional<ordered_json> value = embedded_json(text);
  if (value && value->is_object()) {
    // A string under "content" becomes the visible text, while the whole object still goes out as
    // "tool_result". With any other type there, the row shows the full text.
    if (auto found = value->find("content"); found != value->end() && found->is_string())
      content = found->get_ref<const std::string&>();
  }
  RowTail tail;
  if (message.tool_call_id) tail.tool_call_id = &*message.tool_call_id;
  if (message.tool_name) tail.tool_name = &*message.tool_name;
  tail.is_error = message.is_error;
  if (value) tail.result_value = &*value;
  else tail.result_text = text;
  write_row(out, "tool_result", content, message, tail);
}

}  // namespace

UiRows ui_messages(const std::vector<llm::Message>& messages, std::span<const llm::Timestamp> stopped) {
  Writer out;
  std::size_t rows = 0;
  out.begin_array();
  for (const llm::Message& message : messages) {
    // Fresh for each message, since joined_block_texts appends to it and would otherwise carry
    // earlier texts along.
    std::string joined;
    switch (message.role) {
      case llm::Role::System:
      case llm::Role::Developer:
        write_row(out, "system", joined_block_texts(message.content, joined), message);
        ++rows;
        break;
      case llm::Role::User:
        write_row(out, "user", joined_block_texts(message.content, joined), message);
        ++rows;
        break;
      case llm::Role::Assistant:
        // The stopped times are compared with assistant messages alone, so a user message that
        // shares such a time stays unmarked.
        rows += add_assistant_rows(out, message, std::ranges::find(stopped, message.timestamp) != stopped.end());
        break;
      case llm::Role::ToolResult:
        add_tool_result_row(out, message);
        ++rows;
        break;
    }
  }
  out.end_array();
  return {out.take(), rows};
}

}  // namespace vorl::app::commands
