// The bridge's handlers. Lines logged for every streamed piece are at trace
// level, so streaming is not held up by the log; texts appear only in debug
// and trace lines, cut to kLoggedTextBytes.
#include "app/chat/event_relay.hpp"

#include <chrono>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/chat/chat_log.hpp"
#include "app/chat/feishu_reply.hpp"
#include "app/chat/text_filter.hpp"
#include "base/json/value.hpp"
#include "core/session/entry_tree.hpp"

namespace vorl::app::chat {
namespace {

using agent::AgentEvent;
using llm::StreamEvent;
using nlohmann::json;

// Indexes the table by the variant's position, so the names must stand in the order of
// StreamEvent's alternatives, and a form added there needs its name at the same place here. The
// result is used in log lines only.
std::string stream_event_name(const StreamEvent& event) {
  static constexpr const char* kNames[] = {"Start",         "TextStart",   "TextDelta",     "TextEnd",
                                           "ThinkingStart", "ThinkingDelta", "ThinkingEnd", "ToolCallStart",
                                           "ToolCallDelta", "ToolCallEnd", "Done",          "Error"};
  return kNames[event.value.index()];
}

// The tool-result message a finished execution is saved as.
llm::Message tool_result_entry(const AgentEvent::ToolExecutionEnd& end) {
  // The result is stored as one text block, the tool's name followed by its JSON: a tool "read"
  // that answers {"ok":true} is saved as "Tool read result: {"ok":true}". The call id ties the
  // entry to the call it answers, and a failed execution is saved the same way with is_error set.
  llm::Message message;
  message.role = llm::Role::ToolResult;
  message.tool_call_id = end.tool_call_id;
  message.tool_name = end.tool_name;
  message.is_error = end.is_error;
  message.timestamp = base::utc_now();
  message.content.emplace_back(llm::ContentBlock::Text{
      fmt::format("Tool {} result: {}", end.tool_name, base::json::to_json_text(end.result)), std::nullopt});
  return message;
}

// Puts one newline between text blocks and skips blocks of other kinds. The flag, not
// text.empty(), decides on the separator, so an empty first block still counts: "" and "b" give
// "\nb".
std::string joined_text_blocks(const llm::Message& message) {
  std::string text;
  bool first = true;
  for (const auto& block : message.content) {
    if (const auto* part = block.get_if<llm::ContentBlock::Text>()) {
      if (!first) text += '\n';
      text += part->text;
      first = false;
    }
  }
  return text;
}

// Looks the id up in the partial message, and answers an empty string while that message holds no
// tool call.
std::string first_tool_call_id(const llm::AssistantMessage& partial) {
  for (const auto& block : partial.content) {
    if (const auto* call = block.get_if<llm::ContentBlock::ToolCall>()) return call->id;
  }
  return {};
}

}  // namespace

EventRelay::EventRelay(AppHandle app, RunWriter run, SessionField session, Origin origin)
    : app_(std::move(app)), run_(std::move(run)), session_(std::move(session)), origin_(std::move(origin)) {}

// Dispatches on the event's form at compile time. The chain has no final else, so a form without a
// branch compiles and is dropped without a log line; a new AgentEvent form that the page should
// see needs its own branch here.
void EventRelay::handle(const AgentEvent& event) {
  const auto log = chat_log();
  std::visit(
      [&](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, AgentEvent::AgentStart>) {
          log->debug("AgentStart");
          run_.update([](RunRecord& r) {
            r.current_operation = "Processing";
            r.debug_info = "Agent started";
          });
        } else if constexpr (std::is_same_v<Form, AgentEvent::AgentEnd>) {
          log->info("AgentEnd event received");
          // Keeps a copy, because the event belongs to the caller. run_messages() stays empty
          // until this branch has run, so a run that ends without AgentEnd leaves it without a
          // value.
          run_messages_ = form.messages;
        } else if constexpr (std::is_same_v<Form, AgentEvent::TurnStart>) {
          log->debug("TurnStart");
          run_.debug("Turn started");
        } else if constexpr (std::is_same_v<Form, AgentEvent::TurnEnd>) {
          log->debug("TurnEnd");
          run_.debug("Turn ended");
        } else if constexpr (std::is_same_v<Form, AgentEvent::MessageStart>) {
          message_start(form.message);
        } else if constexpr (std::is_same_v<Form, AgentEvent::MessageUpdate>) {
          message_update(form);
        } else if constexpr (std::is_same_v<Form, AgentEvent::MessageEnd>) {
          message_end(form.message);
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolExecutionStart>) {
          log->info("[TOOL_EXEC] ToolExecutionStart: id={}, name={}", form.tool_call_id, form.tool_name);
          log->debug("[TOOL_EXEC] ToolExecutionStart args: {}", logged_text(base::json::to_json_text(form.args)));
          run_.update([&](RunRecord& r) {
            r.current_operation = "Tool: " + form.tool_name;
            r.debug_info = "Tool started";
          });
          app_.emit("tool_execution_start",
                    json{{"toolCallId", form.tool_call_id}, {"toolName", form.tool_name}, {"args", form.args}});
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolExecutionUpdate>) {
          log->debug("[TOOL_EXEC] ToolExecutionUpdate: {}", form.tool_call_id);
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolExecutionEnd>) {
          tool_execution_end(form);
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolCallStart>) {
          log->info("[TOOL_CALL] ToolCallStart: id={}, name={}", form.id, form.name);
          // The closing tag has to reach the page before the tool call does, or the call would
          // appear inside the thinking block. The chunk and end branches do the same, since any of
          // them may be the first to follow a thinking piece; with no open block it costs nothing.
          close_thinking();
          app_.emit("tool_call_start", json{{"toolCallId", form.id}, {"toolName", form.name}});
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolCallChunk>) {
          log->trace("[TOOL_CALL] ToolCallChunk: id={}, delta_len={}, delta={}", form.id, form.delta.size(),
                     logged_text(form.delta));
          close_thinking();
          app_.emit("tool_call_chunk", json{{"toolCallId", form.id}, {"chunk", form.delta}});
        } else if constexpr (std::is_same_v<Form, AgentEvent::ToolCallEnd>) {
          log->info("[TOOL_CALL] ToolCallEnd: id={}, is_error={}", form.id, form.is_error);
          log->debug("[TOOL_CALL] ToolCallEnd args: {}", logged_text(base::json::to_json_text(form.args)));
          close_thinking();
          app_.emit("tool_call_end", json{{"toolCallId", form.id}, {"args", form.args}, {"isError", form.is_error}});
        }
      },
      event.value);
}

// Starts the per-message state afresh for an assistant message; messages of other roles leave it
// untouched. Without the clearing, the second answer of a run with tool calls would send the first
// answer's text to Feishu again.
void EventRelay::message_start(const llm::Message& message) {
  chat_log()->info("[AGENT] MessageStart received");
  if (message.role != llm::Role::Assistant) return;
  reply_text_.clear();
  // Forgets the block without emitting a tag; the closing tag of a finished message comes from
  // message_end.
  thinking_at_.reset();
  const std::string id = core::session::new_uuid_v4();
  chat_log()->info("Emitting message_start for assistant");
  run_.update([](RunRecord& r) {
    r.current_operation = "Streaming";
    r.debug_info = "Receiving response";
  });
  app_.emit("message_start", json{{"messageId", id}});
}

// Translates the model's stream events for the page. Text and thinking both travel as
// "message_update", told apart only by the tags around the thinking, so the order in which the
// helpers emit is what keeps them separate.
void EventRelay::message_update(const AgentEvent::MessageUpdate& update) {
  const auto log = chat_log();
  const StreamEvent& event = update.assistant_event;
  log->trace("[EventLoop] MessageUpdate from EventStream, assistant_event variant: {}", stream_event_name(event));
  if (const auto* text = event.get_if<StreamEvent::TextDelta>()) {
    text_delta(text->delta);
  } else if (const auto* thinking = event.get_if<StreamEvent::ThinkingDelta>()) {
    thinking_delta(thinking->content_index, thinking->delta);
  } else if (const auto* start = event.get_if<StreamEvent::ThinkingStart>()) {
    // Opens the tag before any piece has come. The deltas that follow for the same block find it
    // open and add no second tag.
    open_thinking(start->content_index);
  } else if (event.is<StreamEvent::ThinkingEnd>()) {
    close_thinking();
  } else if (const auto* delta = event.get_if<StreamEvent::ToolCallDelta>()) {
    log->trace("[EventLoop] ToolCallDelta matched, delta_len={}", delta->delta.size());
    close_thinking();
    app_.emit("tool_call_chunk", json{{"toolCallId", first_tool_call_id(delta->partial)}, {"chunk", delta->delta}});
  } else if (const auto* end = event.get_if<StreamEvent::ToolCallEnd>()) {
    log->info("[EventLoop] ToolCallEnd from StreamEvent: id={}", end->tool_call.id);
    close_thinking();
    app_.emit("tool_call_end",
              json{{"toolCallId", end->tool_call.id}, {"args", end->tool_call.arguments}, {"isError", false}});
  } else {
    // Stream events that need nothing from the page, such as TextStart or Done, end here too: they
    // are logged and emit nothing.
    log->warn("[EventLoop] Unknown StreamEvent type ignored: discriminant={}, event={}", event.value.index(),
              stream_event_name(event));
  }
  log->trace("[EventLoop] MessageUpdate handler done, looping back");
}

void EventRelay::text_delta(const std::string& delta) {
  const auto log = chat_log();
  log->trace("[EventLoop] TextDelta matched, delta_len={}", delta.size());
  if (delta.empty()) {
    log->trace("[EventLoop] delta empty, skipping emit");
    return;
  }
  // Filtering comes before anything else changes, so a piece of which nothing is left neither
  // closes the thinking block nor emits an empty update.
  std::string kept = drop_control_characters(delta);
  log->trace("[EventLoop] TextDelta processed_len={}", kept.size());
  if (kept.empty()) {
    log->trace("[EventLoop] processed empty after filtering, skipping emit");
    return;
  }
  close_thinking();
  // Must come before the emit, which moves `kept` into the JSON and leaves nothing to append.
  reply_text_ += kept;
  log->trace("[EventLoop] emitting message_update, content_len={}", kept.size());
  // Both branches emit the same event; the clock is read only when the time taken will be logged.
  if (log->should_log(spdlog::level::trace)) {
    const auto started = std::chrono::steady_clock::now();
    app_.emit("message_update", json{{"content", std::move(kept)}});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log->trace("[EventLoop] message_update emit done, elapsed_ms={}", took.count());
  } else {
    app_.emit("message_update", json{{"content", std::move(kept)}});
  }
}

// The agent reports no thinking start or end, so the tags are made here:
// "<thinking>" before a block's first piece, "</thinking>" at whatever comes
// next in the message (close_thinking).
void EventRelay::open_thinking(std::uint64_t block) {
  // A new block number ends the old block first. With block 0 open, a piece of block 2 emits
  // "</thinking>", then "<thinking>", and thinking_at_ becomes 2; another piece of block 2 returns
  // at the next check.
  if (thinking_at_ && *thinking_at_ != block) close_thinking();
  if (thinking_at_) return;
  chat_log()->trace("[EventLoop] emitting message_update <thinking>");
  app_.emit("message_update", json{{"content", "<thinking>"}});
  thinking_at_ = block;
}

// Thinking goes to the page but not into reply_text_, so the streamed text sent to Feishu holds
// none of it. An empty piece returns before open_thinking and so cannot open a block with nothing
// in it.
void EventRelay::thinking_delta(std::uint64_t block, const std::string& delta) {
  const auto log = chat_log();
  log->trace("[AGENT] ThinkingDelta: {}", logged_text(delta));
  log->trace("[EventLoop] ThinkingDelta matched, delta_len={}, is_empty={}", delta.size(), delta.empty());
  if (delta.empty()) {
    log->trace("[EventLoop] delta is empty, skipping emit");
    return;
  }
  open_thinking(block);
  log->trace("[EventLoop] emitting message_update thinking, content_len={}", delta.size());
  app_.emit("message_update", json{{"content", delta}});
}

// Does nothing when no block is open, so callers need not check first, and a second call in a row
// emits no second tag.
void EventRelay::close_thinking() {
  if (!thinking_at_) return;
  thinking_at_.reset();
  chat_log()->trace("[EventLoop] ThinkingEnd matched, emitting </thinking>");
  app_.emit("message_update", json{{"content", "</thinking>"}});
}

void EventRelay::message_end(const llm::Message& message) {
  const auto log = chat_log();
  log->info("[EventLoop] MessageEnd received");
  // User prompts and tool results are passed over here: the prompt is saved when its run starts,
  // and a tool result in tool_execution_end. Handling them here as well would save them twice.
  if (message.role != llm::Role::Assistant) return;
  // A message may end on thinking, with no text or tool call after it; the tag still has to go out
  // before message_end.
  close_thinking();
  log->info("[EventLoop] emitting message_end");
  app_.emit("message_end", json::object());
  log->info("[EventLoop] message_end emit done");
  run_.debug("Response complete");
  // saves_ records the message only when the append counts as being in the session. A failed save
  // does not hold back the page's events or the Feishu reply.
  if (in_session(append_to_session(session_, message, "Failed to save assistant message to session: {}"))) {
    saves_.assistant_saved();
  }
  reply_to_feishu(message);
}

void EventRelay::tool_execution_end(const AgentEvent::ToolExecutionEnd& end) {
  chat_log()->info("[TOOL_EXEC] ToolExecutionEnd: {} (error={})", end.tool_call_id, end.is_error);
  run_.debug(end.is_error ? "Tool failed" : "Tool complete");
  // The page gets the result before the session does, and gets it even when the save fails.
  app_.emit("tool_result", json{{"toolCallId", end.tool_call_id},
                                {"toolName", end.tool_name},
                                {"result", end.result},
                                {"isError", end.is_error}});
  // Saved by call id, so saves_ can tell which calls of the run have their result in the session.
  if (in_session(append_to_session(session_, tool_result_entry(end), "Failed to save tool result to session: {}"))) {
    saves_.tool_result_saved(end.tool_call_id);
  }
}

// Called once for each finished assistant message, so a run with several of them sends several
// replies.
void EventRelay::reply_to_feishu(const llm::Message& message) {
  if (!origin_.feishu_chat_id) return;
  // Prefers the filtered text the page was shown: deltas "Hel" and "lo" send "Hello". If no text
  // was streamed, the finished message's text blocks are used. A message of tool calls alone
  // yields an empty string and sends nothing.
  std::string reply = reply_text_.empty() ? joined_text_blocks(message) : reply_text_;
  if (reply.empty()) return;
  chat_log()->info("Sending assistant message to Feishu: {} chars", reply.size());
  send_reply_to_feishu(*origin_.feishu_chat_id, std::move(reply));
}

RelayEnd relay_events(agent::EventSubscription& events, const base::CancelToken& wake,
                      const base::CancelToken& run_token, EventRelay& relay) {
  const auto log = chat_log();
  for (;;) {
    log->trace("[EventLoop] Waiting for event or cancel signal...");
    auto event = events.recv(wake);
    // Checked after recv and before handle, so an event that arrives together with a stop is
    // discarded instead of being shown or saved. recv itself waits on `wake`, so a cancelled
    // run_token is noticed when recv returns.
    if (run_token.is_cancelled()) return RelayEnd::Woken;
    log->trace("[EventLoop] recv() returned, has_event={}", event.has_value());
    if (event) {
      relay.handle(*event);
      continue;
    }
    // Only a closed stream is told apart; the other way for recv to return without an event is the
    // wake-up.
    return event.error() == base::RecvError::Closed ? RelayEnd::StreamClosed : RelayEnd::Woken;
  }
}

}  // namespace vorl::app::chat
