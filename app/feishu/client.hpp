// The open platform's REST client: the tenant access token with its cache,
// the bot's identity and message sends, and the process-wide slot that holds
// the client of the last successful start. Every operation answers a value or
// an error text; none throws. The app secret and tokens reach no log line and
// no error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.hpp"
#include "base/locked.hpp"
#include "core/session/records/reply_records.hpp"

namespace vorl::app::feishu {

// What the user configured for the channel.
struct FeishuConfig {
  std::string app_id;
  std::string app_secret;  // a credential
  std::string domain;      // exactly "lark" selects Lark; anything else Feishu
  bool enabled = false;
  std::vector<std::string> allowed_senders{};  // whose messages reach the agent
};

inline constexpr std::string_view kFeishuHost = "https://open.feishu.cn";
inline constexpr std::string_view kLarkHost = "https://open.larksuite.com";

// Where the bridge connects and how long it waits. The default value is the
// real platform; tests hand in a loopback host, shorter limits and the long
// connection's test options. Settings never change it.
struct FeishuEndpoints {
  std::optional<std::string> host{};  // "http://127.0.0.1:<port>" in place of the platform host
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds total_timeout = std::chrono::seconds(30);
  bool allow_plain_websocket = false;          // ws:// besides wss://
  std::optional<std::string> websocket_ca_pem{};  // one more CA to trust for the long connection
};

// The platform host for a domain: scheme and host, no port, no path.
[[nodiscard]] std::string platform_host(std::string_view domain, const FeishuEndpoints& endpoints);

struct BotIdentity {
  std::string name;
  std::string open_id;
  bool operator==(const BotIdentity&) const = default;
};

// Whole seconds since the Unix epoch, UTC.
using UnixClock = std::function<std::int64_t()>;
[[nodiscard]] std::int64_t unix_now();

// The client has no lock of its own: callers give it exclusive access (the
// write lock of FEISHU_STATE, or a start that still owns it). Copies share the
// HTTP client, so connections to the platform are pooled.
class FeishuClient {
 public:
  static constexpr std::int64_t kTokenRefreshMarginSecs = 180;
  static constexpr std::int64_t kDefaultTokenLifetimeSecs = 7200;

  // No token, no long-connection URL, a status that never connected. Fails
  // only when the HTTP client cannot be set up.
  [[nodiscard]] static std::expected<FeishuClient, std::string> create(
      FeishuConfig config, const FeishuEndpoints& endpoints = {}, UnixClock clock = unix_now);

  // The cached token while more than 180 s of it remain, else a fresh one.
  [[nodiscard]] std::expected<std::string, std::string> get_tenant_access_token();
  // The bot's name ("Bot" when the reply has none) and open id.
  [[nodiscard]] std::expected<BotIdentity, std::string> get_bot_info();
  // The new message's id, possibly empty.
  [[nodiscard]] std::expected<std::string, std::string> send_message(
      std::string_view receive_id, std::string_view receive_id_type, std::string_view content,
      std::string_view msg_type);

  [[nodiscard]] const FeishuConfig& config() const { return config_; }
  // The bare platform host; the REST calls go below "{host}/open-apis".
  [[nodiscard]] const std::string& host() const { return host_; }
  [[nodiscard]] const base::http::Client& http() const { return http_; }

  [[nodiscard]] const core::session::FeishuStatus& status() const { return status_; }
  void set_status(core::session::FeishuStatus status) { status_ = std::move(status); }
  [[nodiscard]] const std::optional<std::string>& ws_url() const { return ws_url_; }
  void set_ws_url(std::string url) { ws_url_ = std::move(url); }

 private:
  FeishuClient(FeishuConfig config, std::string host, base::http::Client http, UnixClock clock);
  [[nodiscard]] std::string rest_url(std::string_view path) const;
  [[nodiscard]] std::optional<std::string> cached_token() const;
  [[nodiscard]] std::expected<std::string, std::string> request_token();

  FeishuConfig config_;
  std::string host_;
  base::http::Client http_;
  UnixClock clock_;
  std::optional<std::string> access_token_;
  std::optional<std::int64_t> token_expiry_;  // Unix seconds
  std::optional<std::string> ws_url_;
  core::session::FeishuStatus status_;
};

// The client of the most recent successful start, with its status; empty
// until the first one and never emptied. Sends take the write lock for the
// whole send; status reads take the read lock.
using FeishuState = base::SharedLocked<std::optional<FeishuClient>>;
[[nodiscard]] FeishuState& FEISHU_STATE();

// Sends `text` to a chat through the client in FEISHU_STATE: the message id
// (possibly empty), or an error text ("Feishu client not initialized" before
// any successful start). The bridge's one way out to a chat; any thread.
[[nodiscard]] std::expected<std::string, std::string> send_text_message(std::string_view chat_id,
                                                                        std::string_view text);

}  // namespace vorl::app::feishu
