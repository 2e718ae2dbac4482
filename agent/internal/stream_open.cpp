// Attempts to open the model stream, through the config's opener or the
// provider registry, with the retry rule between them.
#include "agent/internal/stream_open.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "agent/internal/log.hpp"
#include "agent/retry.hpp"
#include "llm/registry.hpp"

namespace vorl::agent::internal {
namespace {

// Opens a model stream, repeating the attempt until it succeeds, fails for good, runs out of
// attempts or is cancelled. open_with_retries drives the loop: open_once makes one attempt through
// the hook or the registry and reduces either kind of error to this struct, whose text and status
// decide whether a retry makes sense. Between attempts pause_for waits for the time that
// retry_pause_ms gives.
struct OpenFailure {
  std::string text;
  std::optional<int> http_status;
};

std::expected<llm::EventStreamPtr, OpenFailure> open_once(const AgentLoopConfig& config,
                                                          const llm::Context& context,
                                                          const llm::StreamOptions& options) {
  if (config.open_stream) {
    auto opened = (*config.open_stream)(config.model, context, options);
    // The hook reports only a text, so the retry decision has no HTTP status to go on.
    if (!opened) return std::unexpected(OpenFailure{std::move(opened.error()), std::nullopt});
    return std::move(*opened);
  }
  auto opened = llm::llm_stream(config.model, context, options);
  if (!opened) {
    return std::unexpected(OpenFailure{opened.error().text(), opened.error().http_status});
  }
  return std::move(*opened);
}

// True when the whole pause passed, false when `cancel` fired first.
bool pause_for(const AgentLoopConfig& config, std::uint64_t ms, const base::CancelToken& cancel) {
  // Far beyond any sane pause, and small enough for nanosecond clocks.
  constexpr std::uint64_t kLongest = 1'000'000'000'000ULL;
  // Clamped before the cast, since a huge unsigned value would turn negative. The limit of 10^12
  // ms is 10^18 ns, which still fits a signed 64-bit count (about 9.2 * 10^18).
  const std::chrono::milliseconds pause(static_cast<std::int64_t>(std::min(ms, kLongest)));
  if (config.pause) return (*config.pause)(pause, cancel);
  return cancel.sleep_for(pause);
}

}  // namespace

std::expected<llm::EventStreamPtr, AgentError> open_with_retries(const AgentLoopConfig& config,
                                                                 const llm::Context& context,
                                                                 const llm::StreamOptions& options,
                                                                 const base::CancelToken& cancel) {
  auto log = agent_log();
  const RetryConfig& retry = config.retry_config;
  // Counts from 1 and includes the first try: max_attempts = 3 allows three opens with two pauses
  // between them, and 0 acts like 1.
  for (std::uint64_t attempt = 1;; ++attempt) {
    auto opened = open_once(config, context, options);
    // Success comes before the cancel test, so a stream that did open is handed over even if
    // `cancel` has fired meanwhile.
    if (opened) {
      if (attempt >= 2) {
        log->info("[LOOP] LLM stream created successfully after {} attempts", attempt);
      }
      return std::move(*opened);
    }
    // A stop closes the request's connection: that failure is the stop's.
    if (cancel.is_cancelled()) return std::unexpected(AgentError{AgentError::Aborted{}});
    const OpenFailure& failure = opened.error();
    // Tested before the attempt limit, so a final failure is reported with its own text and no
    // attempt count.
    if (!is_retryable_failure(failure.text, failure.http_status)) {
      log->warn("[LOOP] LLM error is not retryable: {}", failure.text);
      return std::unexpected(AgentError{AgentError::LlmRequestFailed{failure.text}});
    }
    if (attempt >= retry.max_attempts) {
      log->warn("[LOOP] Max retries ({}) exceeded for LLM call", retry.max_attempts);
      return std::unexpected(AgentError{AgentError::LlmRequestFailed{
          fmt::format("LLM call failed after {} attempts: {}", attempt, failure.text)}});
    }
    const std::uint64_t pause = retry_pause_ms(retry, attempt);
    log->warn("[LOOP] LLM call failed (attempt {}/{}): {}. Retrying in {}ms...", attempt,
              retry.max_attempts, failure.text, pause);
    // False means the cancel cut the pause short, so no further attempt is made.
    if (!pause_for(config, pause, cancel)) {
      return std::unexpected(AgentError{AgentError::Aborted{}});
    }
  }
}

}  // namespace vorl::agent::internal
