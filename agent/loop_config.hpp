// What one agent run works on (`AgentContext`) and how it behaves
// (`AgentLoopConfig`). Both are plain values moved into the run, which is
// their only user while it runs; hooks are shared so every run holds its own
// reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_tool.hpp"
#include "agent/retry.hpp"
#include "base/cancel.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"
#include "llm/stream_event.hpp"
#include "llm/stream_options.hpp"

namespace vorl::agent {

using MessageList = std::vector<llm::Message>;

template <typename Signature>
using Hook = std::shared_ptr<const std::function<Signature>>;

template <typename Signature, typename F>
[[nodiscard]] Hook<Signature> make_hook(F&& f) {
  return std::make_shared<const std::function<Signature>>(std::forward<F>(f));
}

// Turns the conversation into the messages a provider receives.
using ConvertHook = Hook<MessageList(MessageList)>;
using RewriteHook = Hook<MessageList(MessageList, base::CancelToken)>;
using ApiKeyHook = Hook<std::optional<std::string>(std::string provider)>;
// Opens the model stream in place of the provider registry; fails with a text.
using OpenStreamHook = Hook<std::expected<llm::EventStreamPtr, std::string>(
    const llm::Model&, const llm::Context&, const llm::StreamOptions&)>;
// Queued user messages; an absent hook answers an empty list.
using QueueHook = Hook<MessageList()>;
// Waits `pause` or until `cancel` fires; true when the whole pause passed.
using PauseHook = Hook<bool(std::chrono::milliseconds pause, const base::CancelToken& cancel)>;

struct AgentContext {
  std::string system_prompt;
  MessageList messages;  // oldest first; ends with the run's prompt
  std::vector<AgentToolHandle> tools;  // a call goes to the first tool of its name
};

struct AgentLoopConfig {
  llm::Model model;
  std::optional<llm::ThinkingLevel> thinking_level;
  ConvertHook to_provider_messages;  // mandatory
  RewriteHook rewrite_context;
  ApiKeyHook api_key_lookup;
  OpenStreamHook open_stream;
  QueueHook next_steering_messages;
  QueueHook next_follow_up_messages;
  RetryConfig retry_config;
  // The pause between attempts to open the stream; absent: the real clock.
  PauseHook pause;
  std::optional<std::string> api_key;
  std::optional<std::string> session_id;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
};

}  // namespace vorl::agent
