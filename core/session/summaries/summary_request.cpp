// Building, sending and reading the summary request.
#include "core/session/summaries/summary_request.hpp"

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/http/plain_http_warning.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "core/session/summaries/summary_prompts.hpp"
#include "llm/json_value.hpp"
#include "llm/providers/anthropic_headers.hpp"
#include "llm/registry.hpp"

namespace vorl::core::session {
namespace {

// Sends a conversation to the model's endpoint as one summary request and returns the reply's text
// or a network error. The prompt becomes a JSON body, the request goes out through a client
// created for this call, and the response body is read, checked by status and parsed. The model's
// API selects one of two protocols, and that choice decides the URL path, the headers and where
// the text sits in the reply, so these must agree. The request body has the same form for both.
constexpr std::string_view kSummaryRequestLog = "vorl_ai_core::session::compaction";
// Enough of an error body to tell what the service objected to.
constexpr std::size_t kErrorBodyExcerpt = 300;

void add_extra_headers(base::http::Request& request, const llm::Model& model) {
  if (!model.headers) return;
  for (const auto& [name, value] : *model.headers) {
    // A name the request already carries is skipped, so the model's extra headers fill gaps and do
    // not replace the protocol's own values.
    if (!request.header(name)) request.add_header(name, value);
  }
}

// The member path that holds the reply text; null when a step is missing.
const llm::JsonValue* reply_text_value(SummaryProtocol protocol, const llm::JsonValue& reply) {
  // Both helpers pass null on, so the steps can be nested without checks between them, and one
  // missing or wrongly typed step makes the whole path null.
  auto member = [](const llm::JsonValue* value, const char* key) -> const llm::JsonValue* {
    if (!value || !value->is_object()) return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
  };
  auto first = [](const llm::JsonValue* value) -> const llm::JsonValue* {
    return value && value->is_array() && !value->empty() ? &value->front() : nullptr;
  };
  // The path is content[0].text for Messages and choices[0].message.content otherwise. Only the
  // first array element is looked at.
  if (protocol == SummaryProtocol::Messages) return member(first(member(&reply, "content")), "text");
  return member(member(first(member(&reply, "choices")), "message"), "content");
}

std::expected<std::string, CoreError> read_body(base::http::Response& response) {
  auto text = response.read_text();
  if (!text) return std::unexpected(CoreError::network(text.error().message));
  return std::move(*text);
}

CoreError refused(int status, std::string_view body) {
  // The excerpt holds at most 300 bytes of the body, plus "..." when it was cut, so a long error
  // page does not fill the message.
  std::string excerpt = cut_with_ellipsis(body, kErrorBodyExcerpt);
  return CoreError::network(fmt::format("Summary request failed with status {}: {}",
                                        base::http::status_line(status), excerpt));
}

}  // namespace

SummaryProtocol summary_protocol(llm::Api api) noexcept {
  // Every API value other than these two is treated as chat completions, so a newly added one
  // lands there without any change here.
  return api == llm::Api::AnthropicMessages || api == llm::Api::AnthropicCompatMessages
             ? SummaryProtocol::Messages
             : SummaryProtocol::ChatCompletions;
}

std::string summary_request_url(const llm::Model& model) {
  // All trailing slashes go, because both paths bring their own: a base ending in "/v1//" becomes
  // "/v1/messages". Only the view shrinks; the model's base_url stays as it is.
  std::string_view base = model.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string_view path =
      summary_protocol(model.api) == SummaryProtocol::Messages ? "/messages" : "/chat/completions";
  return std::string(base) + std::string(path);
}

std::string summary_request_body(const llm::Model& model, std::string_view prompt,
                                 std::uint32_t max_tokens) {
  llm::JsonValue body = llm::JsonValue::object();  // members sorted by name
  body["max_tokens"] = max_tokens;
  // The whole prompt, conversation and instructions alike, travels as one user message. The inner
  // braces hold name and value pairs and so make an object, which array() wraps in a list of one.
  body["messages"] = llm::JsonValue::array(
      {llm::JsonValue{{"content", std::string(prompt)}, {"role", "user"}}});
  body["model"] = model.id;
  return base::json::to_json_text(body);
}

base::http::Request build_summary_request(const llm::Model& model, std::string_view api_key,
                                          std::string_view prompt, std::uint32_t max_tokens) {
  auto request = base::http::Request::post(summary_request_url(model));
  if (summary_protocol(model.api) == SummaryProtocol::Messages) {
    llm::providers::set_anthropic_headers(request, api_key);
  } else {
    request.set_header("Content-Type", "application/json");
    request.set_header("Authorization", "Bearer " + std::string(api_key));
    request.set_header("User-Agent", llm::get_user_agent());
  }
  // This must come after the protocol's headers are set, since it skips names that are already
  // present. Run earlier, it would let set_header act on the model's values.
  add_extra_headers(request, model);
  request.set_body(summary_request_body(model, prompt, max_tokens));
  return request;
}

std::expected<std::string, CoreError> read_summary_reply(SummaryProtocol protocol,
                                                         std::string_view body) {
  auto reply = base::json::parse_json_value(body);
  if (!reply) {
    return std::unexpected(
        CoreError::network("Summary reply is not JSON: " + reply.error().to_string()));
  }
  const llm::JsonValue* text = reply_text_value(protocol, *reply);
  // The type check has to come before get_ref, which requires a string. Text made only of
  // whitespace counts as missing, so callers do not get a blank summary as a success.
  if (!text || !text->is_string() ||
      base::trim_space(text->get_ref<const std::string&>()).empty()) {
    return std::unexpected(CoreError::network("Summary reply holds no summary text"));
  }
  // The trimming above serves only the check; the text is returned with its outer whitespace. It
  // is copied because `text` points into the local `reply`.
  return text->get<std::string>();
}

std::expected<std::string, CoreError> request_summary(const llm::Model& model,
                                                      std::string_view api_key,
                                                      std::string_view prompt,
                                                      const base::CancelToken& cancel,
                                                      const SummaryRequestOptions& options) {
  auto log = base::log::get(kSummaryRequestLog);
  base::http::ClientSettings settings;
  settings.connect_timeout = options.connect_timeout;
  settings.total_timeout = options.total_timeout;
  auto client = base::http::Client::create(settings);
  if (!client) return std::unexpected(CoreError::network(client.error().message));
  auto request = build_summary_request(model, api_key, prompt, options.max_tokens);
  // The log line gives the prompt's size in bytes, not its text.
  log->info("[Compaction] Summary request: POST {} ({} prompt bytes)", request.url(), prompt.size());
  base::http::warn_if_plain_http(model.base_url);

  auto response = client->send(request, cancel);
  if (!response) return std::unexpected(CoreError::network(response.error().message));
  // The body is read before the status is checked because the refusal quotes it. If reading fails,
  // that error is returned, whatever the status was.
  auto body = read_body(*response);
  if (!body) return std::unexpected(std::move(body).error());
  const int status = response->status();
  log->info("[Compaction] Summary response: {}", base::http::status_line(status));
  // Anything outside 200 to 299 is an error here, including a redirect status that reaches this
  // point.
  if (status < 200 || status > 299) return std::unexpected(refused(status, *body));
  return read_summary_reply(summary_protocol(model.api), *body);
}

std::expected<std::string, CoreError> generate_summary(const llm::Model& model,
                                                       std::string_view api_key,
                                                       std::span<const SessionEntry> entries,
                                                       const base::CancelToken& cancel,
                                                       const SummaryRequestOptions& options) {
  // The prompt is a temporary that request_summary sees through a string_view; it lives until the
  // call has returned.
  return request_summary(model, api_key, build_compaction_prompt(entries), cancel, options);
}

}  // namespace vorl::core::session
