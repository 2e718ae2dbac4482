// Streamed model replies for tests, in both protocols the fake model speaks
// (chat completions and Messages): optional thinking, text pieces, then tool
// calls, as server-sent events for a testing::FakeHttpServer. Header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_http_server.hpp"
#include "testing/sse.hpp"

namespace vorl::testing {

enum class Protocol { ChatCompletions, Messages };

inline const char* protocol_name(Protocol protocol) {
  return protocol == Protocol::ChatCompletions ? "chat completions" : "Messages";
}

struct ToolCallScript {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text, sent in one piece
};

// A streamed reply: optional thinking, text pieces, then tool calls; usage
// reports `input_tokens` (0: none reported).
struct ReplyScript {
  std::vector<std::string> thinking{};
  std::vector<std::string> text{};
  std::vector<ToolCallScript> calls{};
  std::uint64_t input_tokens = 0;
};

// Each piece becomes one chunk holding a delta, then comes a chunk with an empty delta and the
// finish reason, then the literal [DONE]. A script with the one text piece "Hi" gives three
// events: the content delta, the "stop" chunk and [DONE].
inline std::string chat_completions_body(const ReplyScript& script) {
  using nlohmann::json;
  std::vector<SseEvent> events;
  auto delta = [&](json d) { events.emplace_back(json{{"choices", {{{"index", 0}, {"delta", d}}}}}.dump()); };
  for (const auto& piece : script.thinking) delta(json{{"reasoning_content", piece}});
  for (const auto& piece : script.text) delta(json{{"content", piece}});
  // A call's index is its place in the script, which tells the chunks of several calls apart.
  for (std::size_t i = 0; i < script.calls.size(); ++i) {
    const auto& call = script.calls[i];
    delta(json{{"tool_calls",
                {{{"index", i}, {"id", call.id}, {"type", "function"},
                  {"function", {{"name", call.name}, {"arguments", call.arguments}}}}}}});
  }
  json last = {{"choices", {{{"index", 0}, {"delta", json::object()},
                             {"finish_reason", script.calls.empty() ? "stop" : "tool_calls"}}}}};
  // Usage rides on the last chunk, and the key is left out altogether when the script names no
  // input tokens.
  if (script.input_tokens > 0) last["usage"] = {{"prompt_tokens", script.input_tokens}, {"completion_tokens", 1}};
  events.emplace_back(last.dump());
  events.emplace_back("[DONE]");
  return sse_text(events);
}

// The events nest: message_start, then content blocks that each open, carry deltas and close, then
// message_delta with the stop reason, and message_stop. Every event carries its type twice, as the
// event's name and inside its JSON, and the two must agree.
inline std::string messages_body(const ReplyScript& script) {
  using nlohmann::json;
  std::vector<SseEvent> events;
  auto add = [&](const char* name, json data) { events.emplace_back(name, data.dump()); };
  // Unlike the chat completions body, this one states input_tokens even when it is 0.
  add("message_start", {{"type", "message_start"},
                        {"message", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"},
                                     {"content", json::array()}, {"model", "m1"}, {"stop_reason", nullptr},
                                     {"usage", {{"input_tokens", script.input_tokens}, {"output_tokens", 1}}}}}});
  // One counter runs through the blocks of every kind. Thinking, text and two calls get 0, 1, 2
  // and 3; without thinking, the text block is 0. Only block advances it, after the stop event, so
  // the three kinds of event of a block share one index.
  int index = 0;
  auto block = [&](json start, const std::vector<json>& deltas) {
    add("content_block_start", {{"type", "content_block_start"}, {"index", index}, {"content_block", start}});
    for (const auto& d : deltas) add("content_block_delta", {{"type", "content_block_delta"}, {"index", index}, {"delta", d}});
    add("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
    ++index;
  };
  if (!script.thinking.empty()) {
    std::vector<json> deltas;
    for (const auto& piece : script.thinking) deltas.push_back({{"type", "thinking_delta"}, {"thinking", piece}});
    block({{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}, deltas);
  }
  // All text pieces are deltas of a single block: "Hel" and "lo" give one start, two deltas and
  // one stop. With no pieces the block is left out, not sent empty.
  if (!script.text.empty()) {
    std::vector<json> deltas;
    for (const auto& piece : script.text) deltas.push_back({{"type", "text_delta"}, {"text", piece}});
    block({{"type", "text"}, {"text", ""}}, deltas);
  }
  for (const auto& call : script.calls) {
    // The block opens with an empty input object; the arguments follow as a string of JSON text,
    // so they are passed on as written and need not parse.
    block({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", json::object()}},
          {{{"type", "input_json_delta"}, {"partial_json", call.arguments}}});
  }
  add("message_delta", {{"type", "message_delta"},
                        {"delta", {{"stop_reason", script.calls.empty() ? "end_turn" : "tool_use"}, {"stop_sequence", nullptr}}},
                        {"usage", {{"output_tokens", 1}}}});
  add("message_stop", {{"type", "message_stop"}});
  return sse_text(events);
}

inline Reply streamed_reply(Protocol protocol, const ReplyScript& script) {
  // The whole body goes out as a single part, with no pause inside it.
  return Reply::stream({protocol == Protocol::ChatCompletions ? chat_completions_body(script) : messages_body(script)});
}

// The same reply with a pause of `stall` after the event of its first text
// piece: a model that has begun to answer, then goes quiet.
inline Reply stalled_reply(Protocol protocol, const ReplyScript& script, std::chrono::milliseconds stall) {
  const std::string body = protocol == Protocol::ChatCompletions ? chat_completions_body(script) : messages_body(script);
  // The search runs over the finished JSON text, so the first text piece must stand there
  // unescaped (no quotes, backslashes or newlines) and must not occur earlier, for example in a
  // thinking piece. A script without text makes at(0) throw.
  const std::size_t piece = body.find(script.text.at(0));
  // A blank line ends each event, and dumped JSON holds no raw newline, so the next "\n\n" is the
  // end of this event. Adding 2 keeps the blank line in the first part; without it the client
  // could not yet take the event as complete.
  const std::size_t cut = body.find("\n\n", piece) + 2;
  Reply reply = Reply::stream({body.substr(0, cut), body.substr(cut)});
  reply.body.at(1).pause_before = stall;
  return reply;
}

// The plain reply to a summary request.
inline Reply summary_reply(Protocol protocol, const std::string& text) {
  using nlohmann::json;
  // This reply is one JSON document, not a stream. The text sits in choices[0].message.content for
  // chat completions and in a list of text blocks for Messages.
  json body = protocol == Protocol::ChatCompletions
                  ? json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}}}}
                  : json{{"content", {{{"type", "text"}, {"text", text}}}}};
  return Reply::text(200, body.dump(), "application/json");
}

}  // namespace vorl::testing
