// What a provider yields while it streams a reply, and the pull stream that
// carries it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/one_of.hpp"
#include "llm/assistant_message.hpp"
#include "llm/error.hpp"
#include "llm/json_value.hpp"

namespace vorl::llm {

// A finished tool call; unlike ContentBlock::ToolCall it has no signature.
struct ToolCall {
  std::string id;
  std::string name;
  JsonValue arguments = JsonValue::object();
  bool operator==(const ToolCall&) const = default;
};

// The forms of StreamEvent, each named through it (StreamEvent::Done).
struct StreamEventForms {
  struct Start {
    AssistantMessage partial;
    bool operator==(const Start&) const = default;
  };
  struct TextStart {
    std::uint64_t content_index = 0;
    bool operator==(const TextStart&) const = default;
  };
  struct TextDelta {
    std::uint64_t content_index = 0;
    std::string delta;
    AssistantMessage partial;
    bool operator==(const TextDelta&) const = default;
  };
  struct TextEnd {
    std::uint64_t content_index = 0;
    std::string content;
    AssistantMessage partial;
    bool operator==(const TextEnd&) const = default;
  };
  struct ThinkingStart {
    std::uint64_t content_index = 0;
    bool operator==(const ThinkingStart&) const = default;
  };
  struct ThinkingDelta {
    std::uint64_t content_index = 0;
    std::string delta;
    AssistantMessage partial;
    bool operator==(const ThinkingDelta&) const = default;
  };
  struct ThinkingEnd {
    std::uint64_t content_index = 0;
    std::string content;
    AssistantMessage partial;
    bool operator==(const ThinkingEnd&) const = default;
  };
  struct ToolCallStart {
    std::uint64_t content_index = 0;
    AssistantMessage partial;
    bool operator==(const ToolCallStart&) const = default;
  };
  struct ToolCallDelta {
    std::uint64_t content_index = 0;
    std::string delta;  // argument JSON text as the service sent it; may be empty
    AssistantMessage partial;
    bool operator==(const ToolCallDelta&) const = default;
  };
  struct ToolCallEnd {
    std::uint64_t content_index = 0;
    ToolCall tool_call;
    AssistantMessage partial;
    bool operator==(const ToolCallEnd&) const = default;
  };
  struct Done {
    StopReason reason = StopReason::Stop;  // equals message.stop_reason
    AssistantMessage message;
    bool operator==(const Done&) const = default;
  };
  struct Error {
    StopReason reason = StopReason::Error;  // equals error.stop_reason
    AssistantMessage error;                 // as far as it was built, with error_message
    bool operator==(const Error&) const = default;
  };
  using Value = std::variant<Start, TextStart, TextDelta, TextEnd, ThinkingStart, ThinkingDelta,
                             ThinkingEnd, ToolCallStart, ToolCallDelta, ToolCallEnd, Done, Error>;
};

// One event of a reply. Every `partial` is an independent copy of the message
// as it stood when the event was produced.
struct StreamEvent : base::OneOf<StreamEventForms> {
  using OneOf::OneOf;
};

// A stream item: an event, or an error that ends the stream.
using StreamItem = std::expected<StreamEvent, LlmError>;

// A reply as a pull stream: Start, block events, then one Done or one Error;
// an error item may take the place of everything after it. Owned by the
// reader, movable between threads, used by one thread at a time; destroying it
// releases the connection.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // The next item, or nothing once the stream has ended.
  [[nodiscard]] virtual std::optional<StreamItem> next() = 0;
};

using EventStreamPtr = std::unique_ptr<EventStream>;

}  // namespace vorl::llm
