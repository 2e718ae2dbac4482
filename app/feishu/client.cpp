// The REST client: token requests and the cache, bot information, message
// sends. Reply texts pass the token mask before they are logged or put into
// an error text.
#include "app/feishu/client.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <limits>

#include "app/feishu/records.hpp"
#include "app/feishu/reply_mask.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/tools/json_debug.hpp"

namespace vorl::app::feishu {

namespace {

namespace http = base::http;
namespace json = base::json;

// Sends messages and asks for the bot's identity over Feishu's HTTP interface, using a tenant
// token that is fetched on demand and reused until shortly before it expires. Both calls first go
// through get_tenant_access_token, which returns the cached token or posts the app's credentials
// for a new one. Failures travel back as error texts, and a failed renewal leaves the cached pair
// of token and expiry as it was. send_text_message is the entry for plain replies: it finds the
// client in the process-wide state and holds write access while sending, because a send may
// replace the token.
constexpr std::size_t kBotInfoPreviewChars = 200;

spdlog::logger& log() {
  // Looked up on first use and then kept for the life of the process.
  static const auto logger = base::log::get("vorl_agent_lib::feishu::client");
  return *logger;
}

// Adds without signed overflow, which would be undefined behaviour. The expiry arithmetic needs
// this because the lifetime comes from the server and could be any integer.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can only overflow when both numbers have the same sign, so the sign of b tells which end
  // was passed: the maximum plus 1 stays at the maximum.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// An unreadable body counts as the empty text.
std::string body_text(http::Response& response) { return response.read_text().value_or(""); }

http::Request bearer(http::Request request, std::string_view token) {
  request.set_header("Authorization", fmt::format("Bearer {}", token));
  return request;
}

// Objects assembled at run time keep their keys sorted, so the members go
// out in ascending key order.
std::string token_request_body(const FeishuConfig& config) {
  return json::to_json_text(nlohmann::json{{"app_id", config.app_id}, {"app_secret", config.app_secret}});
}

// The content is itself JSON text and goes in as a string, so its quotes are escaped: the text hi
// is sent as "content":"{\"text\":\"hi\"}".
std::string send_request_body(std::string_view receive_id, std::string_view content,
                              std::string_view msg_type) {
  return json::to_json_text(
      nlohmann::json{{"receive_id", receive_id}, {"msg_type", msg_type}, {"content", content}});
}

std::string text_content(std::string_view text) {
  return json::to_json_text(nlohmann::json{{"text", text}});
}

// A reply that the platform refused although its status is 200: a non-zero
// integer "code".
bool refused(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto code = reply.find("code");
  // A missing code, or one that isn't an integer, doesn't count as a refusal; the HTTP status then
  // decides alone.
  if (code == reply.end() || !code->is_number_integer()) return false;
  // Each kind is read in its own type, since an unsigned value above the signed 64-bit maximum
  // would not survive the signed reading.
  return code->is_number_unsigned() ? code->get<std::uint64_t>() != 0 : code->get<std::int64_t>() != 0;
}

// Each level is checked before it is entered, so a reply of an unexpected shape gives an empty id
// instead of an exception.
std::string message_id_of(const nlohmann::json& reply) {
  if (!reply.is_object()) return {};
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return {};
  const auto id = data->find("message_id");
  if (id == data->end() || !id->is_string()) return {};
  return id->get<std::string>();
}

}  // namespace

// A configured host wins over the domain. Otherwise only the exact text "lark" selects the Lark
// host; anything else, the empty text included, means Feishu.
std::string platform_host(std::string_view domain, const FeishuEndpoints& endpoints) {
  if (endpoints.host) return *endpoints.host;
  return std::string(domain == "lark" ? kLarkHost : kFeishuHost);
}

std::int64_t unix_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Floor rounds down before 1970 as well: half a second before the epoch gives -1, where a plain
  // duration_cast would give 0.
  return std::chrono::floor<std::chrono::seconds>(since_epoch).count();
}

FeishuClient::FeishuClient(FeishuConfig config, std::string host, base::http::Client http,
                           UnixClock clock)
    : config_(std::move(config)),
      host_(std::move(host)),
      http_(std::move(http)),
      clock_(std::move(clock)) {}

// Building the HTTP client can fail, which a constructor couldn't report as a value, so it is done
// here and the finished parts are handed over.
std::expected<FeishuClient, std::string> FeishuClient::create(FeishuConfig config,
                                                              const FeishuEndpoints& endpoints,
                                                              UnixClock clock) {
  http::ClientSettings settings;
  settings.connect_timeout = endpoints.connect_timeout;
  settings.total_timeout = endpoints.total_timeout;
  auto http = http::Client::create(settings);
  if (!http) return std::unexpected(http.error().text());
  // Must come before the config is moved in the next statement, as it reads the domain from it.
  std::string host = platform_host(config.domain, endpoints);
  return FeishuClient(std::move(config), std::move(host), std::move(*http), std::move(clock));
}

std::string FeishuClient::rest_url(std::string_view path) const {
  return fmt::format("{}/open-apis{}", host_, path);
}

// Gives the token only while more than the refresh margin is left, so that it doesn't run out
// during a request. With an expiry of 10000 and a margin of, say, 300, it is used up to second
// 9699 and renewed from 9700.
std::optional<std::string> FeishuClient::cached_token() const {
  // No token yet is not the same as an expired one, so this leaves without the log line about
  // expiry.
  if (!access_token_ || !token_expiry_) return std::nullopt;
  const std::int64_t now = clock_();
  if (now < saturating_add(*token_expiry_, -kTokenRefreshMarginSecs)) {
    log().debug("Using cached token, expires in {}s", saturating_add(*token_expiry_, -now));
    return access_token_;
  }
  log().info("Token expired, refreshing...");
  return std::nullopt;
}

// May rewrite the cached token and its expiry without taking a lock here, so callers need
// exclusive access to the client.
std::expected<std::string, std::string> FeishuClient::get_tenant_access_token() {
  if (auto token = cached_token()) return std::move(*token);
  return request_token();
}

std::expected<std::string, std::string> FeishuClient::request_token() {
  const std::string url = rest_url("/auth/v3/tenant_access_token/internal");
  log().info("Requesting new token from: {}", url);
  http::Request request = http::Request::post(url);
  request.set_body(token_request_body(config_), "application/json");
  auto response = http_.send(request);
  if (!response) {
    std::string error = fmt::format("Failed to request token: {}", response.error().text());
    log().error("{}", error);
    return std::unexpected(std::move(error));
  }
  const std::string text = body_text(*response);
  if (response->status() != 200) {
    // The body is masked even on an error status, because this text goes both to the log and to
    // the caller.
    std::string error = fmt::format("Token API returned status {}: {}",
                                    http::status_with_reason(response->status()),
                                    mask_token_reply(text));
    log().error("{}", error);
    return std::unexpected(std::move(error));
  }
  auto reply = read_token_response(text);
  if (!reply) {
    const std::string reason = reply.error().to_string();
    // The raw reply goes to the log only, and masked; the caller gets just the reason.
    log().error("Failed to parse token response: {}, raw: {}", reason, mask_token_reply(text));
    return std::unexpected(fmt::format("Failed to parse token response: {}", reason));
  }
  if (!reply->tenant_access_token) {
    log().error("No tenant_access_token in response: {}", mask_token_reply(text));
    return std::unexpected("No tenant_access_token in response");
  }
  // A reply without a lifetime is accepted and given the default one.
  const std::int64_t lifetime = reply->expire.value_or(kDefaultTokenLifetimeSecs);
  // Counted from the arrival of the reply, since the clock is read after the request: received at
  // second 1000 with a lifetime of 7200, the token expires at 8200. All failures have returned by
  // now, so token and expiry change together.
  token_expiry_ = saturating_add(clock_(), lifetime);
  access_token_ = std::move(reply->tenant_access_token);
  log().info("Token obtained, expires in {}s (will refresh {}s before)", lifetime,
             kTokenRefreshMarginSecs);
  // Read from the member, because the reply's own token has just been moved into it.
  return *access_token_;
}

std::expected<BotIdentity, std::string> FeishuClient::get_bot_info() {
  auto token = get_tenant_access_token();
  if (!token) return std::unexpected(std::move(token).error());
  const std::string url = rest_url("/bot/v3/info");
  log().info("Fetching bot info from: {}", url);
  auto response = http_.send(bearer(http::Request::get(url), *token));
  if (!response) {
    std::string error = fmt::format("Failed to get bot info: {}", response.error().text());
    log().error("{}", error);
    return std::unexpected(std::move(error));
  }
  const std::string text = body_text(*response);
  // Masked as a whole before the log line shortens it. Cutting first could split a token in a way
  // the mask no longer recognises. Parsing below still uses the unmasked text.
  const std::string masked = mask_token_reply(text);
  log().info("Bot info response status: {}, body: {}",
             http::status_with_reason(response->status()),
             base::first_chars(masked, kBotInfoPreviewChars));
  auto reply = read_bot_info_response(text);
  if (!reply) {
    const std::string reason = reply.error().to_string();
    log().error("Failed to parse bot info response: {}, raw: {}", reason, masked);
    return std::unexpected(fmt::format("Failed to parse bot info response: {}", reason));
  }
  // Missing parts don't fail the call: the name falls back to "Bot" and the id to empty text, so
  // callers have to be ready for an empty open_id.
  const BotInfoData bot = reply->bot.value_or(BotInfoData{});
  BotIdentity identity{bot.app_name.value_or("Bot"), bot.open_id.value_or("")};
  log().info("Bot info: name={}, open_id={}", identity.name, identity.open_id);
  return identity;
}

// The content must already be JSON text in the form that msg_type calls for, as text_content
// builds it for "text". On success the result is the message id, which is empty if the reply held
// none.
std::expected<std::string, std::string> FeishuClient::send_message(std::string_view receive_id,
                                                                   std::string_view receive_id_type,
                                                                   std::string_view content,
                                                                   std::string_view msg_type) {
  auto token = get_tenant_access_token();
  if (!token) return std::unexpected(std::move(token).error());
  log().info("Sending Feishu message to {} (type: {})", receive_id, receive_id_type);
  http::Request request = bearer(
      http::Request::post(rest_url(fmt::format("/im/v1/messages?receive_id_type={}", receive_id_type))),
      *token);
  request.set_body(send_request_body(receive_id, content, msg_type), "application/json");
  auto response = http_.send(request);
  if (!response) return std::unexpected(fmt::format("Failed to send message: {}", response.error().text()));
  // Unlike body_text, this keeps the read error: an unreadable reply leaves it open whether the
  // message was sent, and treating it as empty would hide the cause.
  auto text = response->read_text();
  if (!text) {
    return std::unexpected(
        fmt::format("Failed to parse send message response: {}", text.error().text()));
  }
  // Masked before parsing, so neither the error text nor the log line can hold a token.
  auto reply = json::parse_json_value(mask_token_reply(*text));
  if (!reply) {
    return std::unexpected(
        fmt::format("Failed to parse send message response: {}", reply.error().to_string()));
  }
  // Both must hold, as the platform can refuse with status 200: {"code":0} succeeds, {"code":5}
  // goes on to the error below.
  if (response->status() == 200 && !refused(*reply)) {
    std::string message_id = message_id_of(*reply);
    log().info("Feishu message sent successfully, message_id: {}", message_id);
    return message_id;
  }
  log().error("Feishu API error: status={}, response={}",
              http::status_with_reason(response->status()), core::tools::json_debug(*reply));
  return std::unexpected(fmt::format("Feishu API error: {}", json::to_json_text(*reply)));
}

FeishuState& FEISHU_STATE() {
  // Created on the first call, which C++ makes safe across threads, and shared by all later
  // callers.
  static FeishuState state;
  return state;
}

std::expected<std::string, std::string> send_text_message(std::string_view chat_id,
                                                          std::string_view text) {
  log().info("Sending Feishu reply to chat {}: {} chars", chat_id, base::char_count(text));
  // Held until the function returns, so across the whole HTTP exchange. Read access wouldn't do,
  // because send_message may store a new token.
  auto state = FEISHU_STATE().write();
  // The state stays empty until a client is put into it; a reply sent before then fails here
  // without touching the network.
  if (!*state) {
    log().error("Feishu client not initialized");
    return std::unexpected("Feishu client not initialized");
  }
  log().info("Sending text message to chat {}: {} chars", chat_id, base::char_count(text));
  // The chat id is passed with the matching id type, which tells the platform how to read the
  // receiver.
  auto sent = (*state)->send_message(chat_id, "chat_id", text_content(text), "text");
  if (sent) {
    log().info("Feishu reply sent successfully: {}", *sent);
  } else {
    log().error("Failed to send Feishu reply: {}", sent.error());
  }
  return sent;
}

}  // namespace vorl::app::feishu
