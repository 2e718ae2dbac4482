// The provider registry, the User-Agent text and llm_stream.
#include "llm/registry.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/locked.hpp"
#include "base/log.hpp"
#include "llm/content_block.hpp"

namespace vorl::llm {
namespace {

// Keeps one provider per Api and starts streams through it, along with a process-wide User-Agent
// text. llm_stream looks up the provider for the model's api, logs a summary of the request and
// hands the call on, so a provider must be inserted before its first stream. The registry and the
// text are both guarded by locks, since any thread may read or replace them.
constexpr const char* kLogTarget = "vorl_ai_llm";

// A function-local static is created at first use, so it is ready even when called during another
// file's static initialisation.
base::SharedLocked<std::string>& USER_AGENT() {
  static base::SharedLocked<std::string> text{"dozarudo/local"};
  return text;
}

std::size_t total_chars(const Context& context) {
  std::size_t total = 0;
  for (const Message& message : context.messages) {
    // Adds the bytes of each block's plain-text rendering, so an image counts as its short
    // placeholder and a non-ASCII character as several.
    for (const ContentBlock& block : message.content) total += content_block_to_text(block).size();
  }
  return total;
}

std::string thinking_text(const std::optional<ThinkingLevel>& level) {
  return level ? fmt::format("Some({})", display_name(*level)) : std::string("None");
}

std::string role_list(const Context& context) {
  std::vector<std::string> names;
  names.reserve(context.messages.size());
  for (const Message& message : context.messages) {
    names.push_back(fmt::format("\"{}\"", display_name(message.role)));
  }
  return fmt::format("[{}]", fmt::join(names, ", "));
}

}  // namespace

void ProviderRegistry::insert(Api api, ProviderHandle provider) {
  std::unique_lock lock(mutex_);
  // A second insert for the same Api replaces the first. The enum value is the array index, so
  // each enumerator must stay below the array's size.
  providers_[static_cast<std::size_t>(api)] = std::move(provider);
}

ProviderHandle ProviderRegistry::get(Api api) const {
  std::shared_lock lock(mutex_);
  return providers_[static_cast<std::size_t>(api)];
}

ProviderRegistry& PROVIDER_REGISTRY() {
  static ProviderRegistry registry;
  return registry;
}

ProviderHandle get_provider(Api api) { return PROVIDER_REGISTRY().get(api); }

void set_user_agent(std::string text) { *USER_AGENT().write() = std::move(text); }

std::string get_user_agent() { return *USER_AGENT().read(); }

std::expected<EventStreamPtr, LlmError> llm_stream(const Model& model, const Context& context,
                                                   const StreamOptions& options) {
  ProviderHandle provider = get_provider(model.api);
  // An Api without a provider yields an error value and no request log line.
  if (!provider) {
    return std::unexpected(LlmError::not_registered(std::string(display_name(model.api))));
  }
  auto log = base::log::get(kLogTarget);
  log->info("[LLM Stream] model={}, messages={}, total_chars={}, thinking={}", model.id,
            context.messages.size(), total_chars(context), thinking_text(options.thinking_level));
  // The check avoids building the role list when debug lines are off; the arguments of the info
  // line above are computed at every level.
  if (log->should_log(spdlog::level::debug)) {
    log->debug("[LLM Stream] message roles: {}", role_list(context));
  }
  return provider->stream(model, context, options);
}

}  // namespace vorl::llm
