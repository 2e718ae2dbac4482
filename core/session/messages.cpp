// Conversion of agent messages into provider messages.
#include "core/session/messages.hpp"

#include <fmt/format.h>

#include "base/rfc3339.hpp"

namespace vorl::core::session {
namespace {

using namespace vorl::agent;

// Turns stored agent messages into provider messages and back. On the way out, ToLlm picks an
// overload by message kind: block-based kinds keep their blocks through with_blocks, while the
// others are rendered to a single text and wrapped here as a user message. The way back looks at
// the role alone, so a summary or bash message that has gone out returns as a plain user message.
// The text renderers are shared functions, so their wording is the same wherever they are called.
llm::Message user_text(std::string text, Timestamp timestamp) {
  llm::Message out;
  out.role = llm::Role::User;
  out.content.emplace_back(llm::ContentBlock::Text{std::move(text), std::nullopt});
  out.timestamp = timestamp;
  return out;
}

// Fills only the three fields that the block-based kinds share; the tool result overload adds its
// own fields afterwards.
llm::Message with_blocks(llm::Role role, std::vector<ContentBlock> blocks, Timestamp timestamp) {
  llm::Message out;
  out.role = role;
  out.content = std::move(blocks);
  out.timestamp = timestamp;
  return out;
}

// Takes the message it is given, so that a conversation handed over whole
// moves its texts rather than copying them.
struct ToLlm {
  llm::Message operator()(UserMessageData&& m) const {
    return with_blocks(llm::Role::User, std::move(m.content), m.timestamp);
  }
  llm::Message operator()(AssistantMessageData&& m) const {
    return with_blocks(llm::Role::Assistant, std::move(m.content), m.timestamp);
  }
  llm::Message operator()(ToolResultMessageData&& m) const {
    // The call id has to travel with the result, since the id is what links it to its call.
    llm::Message out = with_blocks(llm::Role::ToolResult, std::move(m.content), m.timestamp);
    out.tool_call_id = std::move(m.tool_call_id);
    out.tool_name = std::move(m.tool_name);
    out.is_error = m.is_error;
    return out;
  }
  llm::Message operator()(BranchSummaryMessageData&& m) const {
    return user_text(fmt::format("[Branch Summary]\n{}", m.summary), m.timestamp);
  }
  // With 1200 tokens before and the summary S the text is "[Context Compacted - 1200 tokens
  // before]", a newline, then S.
  llm::Message operator()(CompactionSummaryMessageData&& m) const {
    return user_text(
        fmt::format("[Context Compacted - {} tokens before]\n{}", m.tokens_before, m.summary),
        m.timestamp);
  }
  llm::Message operator()(CustomMessageData&& m) const {
    return user_text(custom_content_to_text(m.content), m.timestamp);
  }
  llm::Message operator()(BashExecutionMessageData&& m) const {
    return user_text(bash_execution_to_text(m.command, m.output, m.exit_code, m.cancelled,
                                            m.truncated, m.full_output_path),
                     m.timestamp);
  }
};

}  // namespace

// The move matters twice: visiting an rvalue variant is what lets the rvalue overloads of ToLlm
// bind, and it lets them take the blocks over. The parameter is a value, so a caller that passes
// an lvalue keeps its message intact.
llm::Message agent_message_to_llm(AgentMessage message) { return std::visit(ToLlm{}, std::move(message.value)); }

AgentMessage agent_message_from_llm(const llm::Message& message) {
  switch (message.role) {
    case llm::Role::Assistant:
      // The last two fields stay unset, as nothing is read from the provider message to fill them.
      return AssistantMessageData{message.content, message.timestamp, std::nullopt, std::nullopt};
    case llm::Role::ToolResult:
      // A missing call id becomes the empty string, which the sanitiser treats as an id like any
      // other: such a result is an orphan unless some call has an empty id too.
      return ToolResultMessageData{message.tool_call_id.value_or(""), message.tool_name.value_or(""),
                                   message.content, message.is_error.value_or(false),
                                   message.timestamp};
    default: return UserMessageData{message.content, message.timestamp};
  }
}

std::string custom_content_to_text(const CustomMessageContent& content) {
  // The body holds either a string or blocks; once the string is ruled out, std::get below can ask
  // for the blocks without a further check.
  if (const auto* text = std::get_if<CustomMessageContent::String>(&content.value)) return *text;
  std::string out;
  for (const ContentBlock& block : std::get<CustomMessageContent::Blocks>(content.value))
    out += llm::content_block_to_text(block);
  return out;
}

std::string bash_execution_to_text(std::string_view command,
                                   const std::optional<std::string>& output,
                                   std::optional<std::int32_t> exit_code,
                                   std::optional<bool> cancelled, std::optional<bool> truncated,
                                   const std::optional<std::string>& full_output_path) {
  // For the command ls with no output and exit code 2 the result is "Ran `ls`", a newline, "(no
  // output)", a blank line and "Command exited with code 2".
  std::string text = fmt::format("Ran `{}`\n", command);
  // Only an absent output gives the "(no output)" text; an output that is present but empty still
  // gets its fence.
  if (output) text += fmt::format("```\n{}\n```", *output);
  else text += "(no output)";
  // A cancelled command's exit code says nothing about the command.
  if (cancelled.value_or(false)) text += "\n\n(command cancelled)";
  else if (exit_code && *exit_code != 0) text += fmt::format("\n\nCommand exited with code {}", *exit_code);
  // The note needs both the flag and a path to point to; a truncated output without a path gets no
  // note.
  if (truncated.value_or(false) && full_output_path)
    text += fmt::format("\n\n[Output truncated. Full output: {}]", *full_output_path);
  return text;
}

llm::Message new_user_message(std::string text) {
  return user_text(std::move(text), base::utc_now());
}

llm::Message new_user_message_from_str(std::string_view text) {
  return new_user_message(std::string(text));
}

}  // namespace vorl::core::session
