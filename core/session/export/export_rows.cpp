// Session entries and messages turned into export rows, and their JSON.
#include "core/session/export/export_rows.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json/error.hpp"
#include "base/json/value.hpp"
#include "base/rfc3339.hpp"
#include "core/session/records/render.hpp"
#include "core/session/summaries/text_parts.hpp"

namespace vorl::core::session {
namespace {

using namespace agent;
using nlohmann::ordered_json;

// Turns agent messages and session entries into flat export rows, then writes rows and header as
// JSON. A path is walked entry by entry; a message entry is passed on to the MessageRows visitor,
// while compaction and branch-summary entries are turned into rows directly. Rows start here with
// both tool fields absent, and only assistant_rows fills them in. Nothing is shared between calls,
// and the row order follows the path.
ExportMessage row(std::string role, std::string content, const Timestamp& time) {
  return ExportMessage{std::move(role), std::move(content), base::format_utc_offset_timestamp(time),
                       std::nullopt, std::nullopt};
}

// Used for both the compaction entry and the compaction message, so the two read alike: 1234 and
// "sum" give "[Context Compacted - 1234 tokens]\nsum".
std::string compaction_text(std::uint64_t tokens_before, std::string_view summary) {
  return fmt::format("[Context Compacted - {} tokens]\n{}", tokens_before, summary);
}

// All text is gathered into one row ahead of the calls, whatever the order of the blocks: call,
// text, call gives text, call, call. Without text the first row is left out, and without calls too
// the result is empty.
std::vector<ExportMessage> assistant_rows(const AssistantMessageData& m) {
  std::vector<ExportMessage> rows;
  std::string text = join_parts(collect_export_text_parts(m.content), "\n");
  if (!text.empty()) rows.push_back(row("assistant", std::move(text), m.timestamp));
  for (const auto& block : m.content) {
    const auto* call = block.get_if<llm::ContentBlock::ToolCall>();
    if (!call) continue;
    ExportMessage tool = row("tool_call", "", m.timestamp);
    tool.tool_name = call->name;
    // The arguments are kept as JSON text, so export_messages_json later writes them as a quoted
    // string and not as a nested object.
    tool.tool_args = base::json::to_json_text(call->arguments);
    rows.push_back(std::move(tool));
  }
  return rows;
}

// One overload for each message kind; std::visit does not compile if a kind in the variant has no
// overload that accepts it.
struct MessageRows {
  std::vector<ExportMessage> operator()(const UserMessageData& m) const {
    // Unlike an assistant message, a user message gives a row even when it has no text, so one
    // holding only an image shows as an empty row.
    return {row("user", join_text_blocks(m.content), m.timestamp)};
  }
  std::vector<ExportMessage> operator()(const AssistantMessageData& m) const {
    return assistant_rows(m);
  }
  std::vector<ExportMessage> operator()(const ToolResultMessageData& m) const {
    return {row("tool_result", join_text_blocks(m.content), m.timestamp)};
  }
  std::vector<ExportMessage> operator()(const BranchSummaryMessageData& m) const {
    // The summary stands bare here, whereas a branch summary stored as an entry of its own gets a
    // "[Branch Summary]" line in front.
    return {row("branch_summary", m.summary, m.timestamp)};
  }
  std::vector<ExportMessage> operator()(const CompactionSummaryMessageData& m) const {
    return {row("compaction", compaction_text(m.tokens_before, m.summary), m.timestamp)};
  }
  std::vector<ExportMessage> operator()(const CustomMessageData& m) const {
    return {row("custom", fmt::format("[Custom: {}]\n{}", m.custom_type, custom_content_debug(m.content)),
                m.timestamp)};
  }
  std::vector<ExportMessage> operator()(const BashExecutionMessageData& m) const {
    // The newline after the command is written even without output: "ls -l" alone gives "$ ls
    // -l\n".
    return {row("bash", fmt::format("$ {}\n{}", m.command, m.output.value_or("")), m.timestamp)};
  }
};

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

}  // namespace

std::vector<ExportMessage> export_messages_from_message(const AgentMessage& message) {
  return std::visit(MessageRows{}, message.value);
}

std::vector<ExportMessage> export_messages_from_entry(const SessionEntry& entry) {
  if (const auto* message = entry.get_if<MessageEntry>()) {
    return export_messages_from_message(message->message);
  }
  if (const auto* compaction = entry.get_if<CompactionEntry>()) {
    return {row("compaction", compaction_text(compaction->tokens_before, compaction->summary),
                compaction->timestamp)};
  }
  if (const auto* branch = entry.get_if<BranchSummaryEntry>()) {
    return {row("branch_summary", "[Branch Summary]\n" + branch->summary, branch->timestamp)};
  }
  // Other entry kinds, labels among them, have no row, so a path can give fewer rows than it has
  // entries.
  return {};
}

std::vector<ExportMessage> export_messages_from_path(std::span<const SessionEntry> path) {
  std::vector<ExportMessage> rows;
  for (const auto& entry : path) {
    auto more = export_messages_from_entry(entry);
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  return rows;
}

std::string export_header_json(const ExportHeader& header) {
  // An ordered_json object keeps the order of insertion, where the plain json type sorts its keys;
  // the order of these assignments is therefore the order in the output.
  ordered_json value = ordered_json::object();
  value["id"] = header.id;
  value["name"] = optional_text(header.name);
  value["exported_at"] = header.exported_at;
  value["message_count"] = header.message_count;
  return base::json::to_json_text(value);
}

std::string export_messages_json(std::span<const ExportMessage> rows) {
  // Made an array explicitly so that no rows give "[]"; a default-constructed value would be
  // written as null.
  ordered_json array = ordered_json::array();
  for (const auto& r : rows) {
    ordered_json value = ordered_json::object();
    value["role"] = r.role;
    value["content"] = r.content;
    value["timestamp"] = r.timestamp;
    value["tool_name"] = optional_text(r.tool_name);
    value["tool_args"] = optional_text(r.tool_args);
    array.push_back(std::move(value));
  }
  return base::json::to_json_text(array);
}

std::string custom_content_debug(const CustomMessageContent& content) {
  std::string out;
  if (const auto* text = std::get_if<CustomMessageContent::String>(&content.value)) {
    out += "String(";
    base::json::append_debug_quoted(out, *text);
    out += ')';
    return out;
  }
  out += "Blocks([";
  // std::get throws std::bad_variant_access if the content is neither kind, so a third kind would
  // need its own branch above.
  const auto& blocks = std::get<CustomMessageContent::Blocks>(content.value);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += ", ";
    fmt_content_block(blocks[i], out);
  }
  out += "])";
  return out;
}

}  // namespace vorl::core::session
