// The one plain (not streamed) request by which the session manager asks the
// configured model for a summary: compaction, memory save and branch
// summaries. Each call builds its own HTTP client and shares no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/http/request.hpp"
#include "core/config/core_error.hpp"
#include "core/session/records/entry.hpp"
#include "llm/enums.hpp"
#include "llm/model.hpp"

namespace vorl::core::session {

enum class SummaryProtocol { Messages, ChatCompletions };

// Messages for anthropic-messages and anthropic-compat-messages; every other
// kind speaks chat completions.
[[nodiscard]] SummaryProtocol summary_protocol(llm::Api api) noexcept;

struct SummaryRequestOptions {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  // From connecting until the whole reply has been read.
  std::chrono::milliseconds total_timeout = std::chrono::seconds(180);
  std::uint32_t max_tokens = 1000;
};

// The base URL without trailing "/" characters, then "/messages" or
// "/chat/completions".
[[nodiscard]] std::string summary_request_url(const llm::Model& model);

// {"max_tokens":N,"messages":[{"content":prompt,"role":"user"}],"model":id}
[[nodiscard]] std::string summary_request_body(const llm::Model& model, std::string_view prompt,
                                               std::uint32_t max_tokens);

// The POST with its headers. Messages: the Messages provider's own header set
// (authorization, x-api-key, content-type, anthropic-version, user-agent);
// chat completions: Content-Type, Authorization, User-Agent. Then the model's
// extra headers, except those whose name (any letter case) is already set:
// the key given here is the only credential sent, and no name goes twice.
[[nodiscard]] base::http::Request build_summary_request(const llm::Model& model,
                                                        std::string_view api_key,
                                                        std::string_view prompt,
                                                        std::uint32_t max_tokens);

// The reply text of a 2xx body: content[0].text (Messages) or
// choices[0].message.content (chat completions). A body that is not JSON, or
// holds no such string, or only white space there, is a network error.
[[nodiscard]] std::expected<std::string, CoreError> read_summary_reply(SummaryProtocol protocol,
                                                                       std::string_view body);

// Sends `prompt` as the only user message and returns the reply text. Every
// failure is a network error and nothing else happens: transport errors and
// time-outs (the client's text), a cancelled token, a status outside 2xx (its
// status line and the start of the body), and a reply without text.
[[nodiscard]] std::expected<std::string, CoreError> request_summary(
    const llm::Model& model, std::string_view api_key, std::string_view prompt,
    const base::CancelToken& cancel, const SummaryRequestOptions& options = {});

// request_summary with the compaction prompt of `entries`; split the reply
// with split_memory_text.
[[nodiscard]] std::expected<std::string, CoreError> generate_summary(
    const llm::Model& model, std::string_view api_key, std::span<const SessionEntry> entries,
    const base::CancelToken& cancel, const SummaryRequestOptions& options = {});

}  // namespace vorl::core::session
