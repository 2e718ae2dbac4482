// Response-head logging and the HTTP body as the parser's chunk source.
#include "llm/providers/stream_opening.hpp"

#include <optional>
#include <stop_token>

#include "base/http/status.hpp"
#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "llm/providers/chat_stream_parser.hpp"

namespace vorl::llm::providers {
namespace {

// Logs the head of a response, then wraps its body as the chunk source a ChatStreamParser pulls
// from. The head is logged first because the response is then moved into the source. Both openers
// take this path; the one with cancel also links the caller's token to the transport's, so a
// cancel reaches a read in progress.
class ResponseChunks final : public ChunkSource {
 public:
  ResponseChunks(base::http::Response response, std::optional<base::CancelToken> cancel,
                 std::optional<base::CancelToken> transport)
      : response_(std::move(response)) {
    // A stop_callback runs at once if the stop was already requested, so a cancel that came before
    // this point is forwarded too.
    if (cancel && transport) forward_.emplace(cancel->stop_token(), Forward{std::move(*transport)});
  }

  std::expected<std::optional<std::string>, base::http::Error> next_chunk() override {
    return response_.next_chunk();
  }

 private:
  struct Forward {
    base::CancelToken transport;
    void operator()() const noexcept { transport.cancel(); }
  };
  base::http::Response response_;
  // A stop_callback can be neither copied nor moved, hence the optional filled in place. Declared
  // after response_, it is destroyed first, so the callback is unregistered while the response
  // still exists.
  std::optional<std::stop_callback<Forward>> forward_;
};

bool loggable_header_value(std::string_view value) {
  // Unsigned, so bytes from 0x80 up compare above 0x7E instead of as negative numbers. Tab and
  // 0x20 to 0x7E pass, and so does an empty value.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

void log_response_head(const base::http::Response& response, const Model& model,
                       std::string_view title, std::string_view log_target) {
  auto log = base::log::get(log_target);
  if (log->should_log(spdlog::level::info)) {
    log->info("[LLM RESPONSE] ========== {} ==========", title);
    log->info("[LLM RESPONSE] Status: {}", base::http::status_with_reason(response.status()));
    log->info("[LLM RESPONSE] Response time: {}", base::format_utc_offset_timestamp(base::utc_now()));
    log->info("[LLM RESPONSE] Provider: {}", model.provider);
    log->info("[LLM RESPONSE] Model: {}", model.id);
  }
  if (!log->should_log(spdlog::level::debug)) return;
  for (const auto& header : response.headers()) {
    // A header whose value fails the test is left out whole, name included.
    if (loggable_header_value(header.value)) {
      log->debug("[LLM RESPONSE] Header: {} = {}", header.name, header.value);
    }
  }
}

std::unique_ptr<ChunkSource> response_chunks(base::http::Response response,
                                             std::optional<base::CancelToken> cancel,
                                             std::optional<base::CancelToken> transport) {
  return std::make_unique<ResponseChunks>(std::move(response), std::move(cancel),
                                          std::move(transport));
}

ReplyModel reply_model(const Model& model) {
  return ReplyModel{model.id, model.provider, model.api, model.cost};
}

EventStreamPtr open_openai_compat_stream(base::http::Response response, const Model& model) {
  log_response_head(response, model, "Response Received", kOpenAiCompatLogTarget);
  auto body = response_chunks(std::move(response), std::nullopt, std::nullopt);
  return std::make_unique<ChatStreamParser>(std::move(body), reply_model(model), std::nullopt);
}

EventStreamPtr open_openai_compat_stream_with_cancel(base::http::Response response,
                                                     const Model& model, base::CancelToken cancel,
                                                     base::CancelToken transport) {
  log_response_head(response, model, "Response Received (with cancel)", kOpenAiCompatLogTarget);
  // The token is copied here and moved on the next line: the source uses it to wake a pending
  // read, the parser to check between reads and choose the Aborted ending.
  auto body = response_chunks(std::move(response), cancel, std::move(transport));
  return std::make_unique<ChatStreamParser>(std::move(body), reply_model(model), std::move(cancel));
}

}  // namespace vorl::llm::providers
