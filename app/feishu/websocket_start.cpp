// The start, the stop and the end of a connection, around the one slot that
// holds the live connection and its generation.
#include "app/feishu/websocket_start.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/chat/feishu_reply.hpp"
#include "app/feishu/connection.hpp"
#include "app/feishu/records.hpp"
#include "app/feishu/websocket_log.hpp"
#include "app/feishu/ws_url.hpp"
#include "base/http/status.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/locked.hpp"
#include "base/utf8.hpp"

namespace vorl::app::feishu {
namespace {

namespace http = base::http;
using core::session::FeishuStatus;

// Limits only the log line; the error for a status other than 200 carries the masked reply in
// full.
constexpr std::size_t kEndpointReplyPreviewChars = 500;

// The live connection and the generation of the last start. A start moves
// the generation on before anything else, so an older connection can tell
// that it was superseded.
struct LiveConnection {
  // Stays 0 until the first start makes it 1. A stop leaves it alone, so a connection ended by a
  // stop still counts as current and announces its end.
  std::uint64_t generation = 0;
  // Null until install() fills it and again once a start or stop has taken it out. A connection
  // that ended by itself stays here until then.
  std::unique_ptr<FeishuConnection> connection;
};

// Leaked: a connection's thread may still end while the process exits.
base::Locked<LiveConnection>& live() {
  static auto* slot = new base::Locked<LiveConnection>();
  return *slot;
}

// Holds default endpoints until set_feishu_endpoints() replaces them.
base::Locked<FeishuEndpoints>& endpoints_slot() {
  static auto* slot = new base::Locked<FeishuEndpoints>();
  return *slot;
}

// Quoting as a JSON string escapes line breaks and quotes, so a bot's name cannot break up its log
// line.
std::string debug_quoted(std::string_view text) {
  std::string out;
  base::json::append_json_string(out, text);
  return out;
}

void emit_status(const AppHandle& app, const FeishuStatus& status) {
  app.emit_text("feishu_status", core::session::feishu_status_to_json(status));
}

// The lock lasts only for this statement. The caller then stops the connection with the slot
// unlocked, which matters because end_connection() locks the same slot on the connection's thread
// while the stop waits for it.
std::unique_ptr<FeishuConnection> take_live_connection() {
  return std::exchange(live().lock()->connection, nullptr);
}

void stop_connection(std::unique_ptr<FeishuConnection> connection) {
  if (connection) connection->stop();
}

// A failed start: the flag cleared, FEISHU_STATE untouched, no event.
std::unexpected<std::string> fail_start(std::string text) {
  FEISHU_RUNNING().store(false);
  return std::unexpected(std::move(text));
}

// Runs on the connection's thread once reading is over.
void end_connection(const AppHandle& app, std::uint64_t generation, ConnectionEnd end) {
  // With generation 1 live, a new start sets 2 and then stops the old connection; its end compares
  // 2 with 1 and returns before it can clear the flag that the new start has just set.
  if (live().lock()->generation != generation) {
    websocket_log()->info("Superseded Feishu WebSocket stopped");
    return;
  }
  // A stop has cleared the flag and set its own reason first; keep it.
  const bool was_running = FEISHU_RUNNING().exchange(false);
  // Held until the function returns, so the stored status and the event below are not interleaved
  // with another writer of FEISHU_STATE.
  auto state = FEISHU_STATE().write();
  if (*state && end == ConnectionEnd::Remote && was_running) {
    (*state)->set_status(FeishuStatus{false, std::nullopt, std::nullopt, "Disconnected"});
  }
  // The event carries a default status, not the stored one; the reason, "Disconnected" or
  // "Stopped", stays in FEISHU_STATE.
  emit_status(app, FeishuStatus{});
  websocket_log()->info("Feishu WebSocket stopped");
}

ConnectionOptions connection_options(const FeishuEndpoints& endpoints) {
  ConnectionOptions options;
  options.allow_plain = endpoints.allow_plain_websocket;
  options.extra_ca_pem = endpoints.websocket_ca_pem;
  return options;
}

// Every text made from the reply leaves the URL's query out: the reader's
// reasons and the platform's message may quote it.
std::expected<std::string, std::string> endpoint_url_of(std::string_view text) {
  auto reply = read_ws_endpoint_response(text);
  if (!reply) {
    const std::string reason = without_url_queries(reply.error().to_string());
    websocket_log()->error("Failed to parse WebSocket response: {}, raw: {}", reason, mask_endpoint_reply(text));
    return std::unexpected("Failed to parse WebSocket response: " + reason);
  }
  // Checked before the URL, since a reply with HTTP status 200 can still report a failure. Code 7
  // with the message "denied" gives "WebSocket endpoint error code 7: denied"; without a message
  // the text ends after the colon.
  if (reply->code != 0) {
    return std::unexpected(fmt::format("WebSocket endpoint error code {}: {}", reply->code,
                                       without_url_queries(reply->msg.value_or(""))));
  }
  // Both levels are optional, so a reply with code 0 may still lack the URL.
  if (!reply->data || !reply->data->url) {
    websocket_log()->error("No WebSocket URL in response");
    return std::unexpected(std::string("No WebSocket URL in response"));
  }
  return std::move(*reply->data->url);
}

// Makes the connection the live one, unless a stop (or a stop and a newer
// start) came while it connected; then it is closed again and nothing
// shared changes.
bool install(const AppHandle& app, std::uint64_t generation, std::unique_ptr<FeishuConnection> connection,
             FeishuClient client, std::vector<std::string> allowed_senders) {
  {
    // Held over the check and the whole installation, so no start can move the generation on and
    // no stop can take the connection halfway through.
    auto slot = live().lock();
    // Both tests are needed. A stop alone leaves the generation at, say, 3 but clears the flag; a
    // stop followed by a new start sets the flag again but makes the generation 4.
    if (slot->generation == generation && FEISHU_RUNNING().load()) {
      // Copied first, because the next statement moves the client away and the event still needs
      // its status.
      const FeishuStatus status = client.status();
      *FEISHU_STATE().write() = std::move(client);
      chat::set_feishu_reply_sender(
          [](const std::string& chat_id, const std::string& text) { return send_text_message(chat_id, text); });
      // Sent before reading starts, so the connected event precedes the one that end_connection()
      // sends.
      emit_status(app, status);
      // Reading may end at once, but the end callback needs the slot's lock and so waits until the
      // connection is stored below.
      connection->start_reading(FrameHandler(app, std::move(allowed_senders)),
                                [app, generation](ConnectionEnd end) { end_connection(app, generation, end); });
      slot->connection = std::move(connection);
      return true;
    }
  }
  // Reached with the slot unlocked. The running flag is left as it is, because by now it may
  // belong to a newer start.
  connection->stop();
  return false;
}

}  // namespace

std::atomic<bool>& FEISHU_RUNNING() {
  static std::atomic<bool> running{false};
  return running;
}

void set_feishu_endpoints(FeishuEndpoints endpoints) { *endpoints_slot().lock() = std::move(endpoints); }
// Returns a copy, so callers hold no lock and a later change does not reach a start already under
// way.
FeishuEndpoints feishu_endpoints() { return *endpoints_slot().lock(); }

// Fails in order on the transport, the HTTP status and the reply's content; the client's URL is
// set only when all three pass.
std::expected<std::string, std::string> get_ws_endpoint(FeishuClient& client) {
  const auto& log = websocket_log();
  const std::string url = client.host() + "/callback/ws/endpoint";
  log->info("Requesting WebSocket endpoint: {}", url);
  http::Request request = http::Request::post(url);
  request.set_header("locale", "zh");
  request.set_body(base::json::to_json_text(nlohmann::json{{"AppID", client.config().app_id},
                                                           {"AppSecret", client.config().app_secret}}),
                   "application/json");
  auto response = client.http().send(request);
  if (!response) {
    const std::string error = response.error().text();
    log->error("Failed to request WebSocket endpoint: {}", error);
    return std::unexpected("Failed to request WebSocket endpoint: " + error);
  }
  // A body that cannot be read counts as empty, so the status is still logged and reported.
  const std::string text = response->read_text().value_or("");
  // Logs and errors use this form; the raw text goes only to endpoint_url_of(), which masks what
  // it reports.
  const std::string masked = mask_endpoint_reply(text);
  const std::string status = http::status_with_reason(response->status());
  log->info("WebSocket endpoint response status: {}, body: {}", status,
            base::first_chars(masked, kEndpointReplyPreviewChars));
  // Only 200 passes, not the other 2xx codes. The check follows the log line, so a refused reply
  // is logged too.
  if (response->status() != 200) {
    return std::unexpected(fmt::format("WebSocket endpoint returned status {}: {}", status, masked));
  }
  auto ws_url = endpoint_url_of(text);
  if (!ws_url) return ws_url;
  log->info("Got WebSocket URL: {}", url_without_query(*ws_url));
  // The client gets the full URL with its query, unlike the log line above.
  client.set_ws_url(*ws_url);
  return ws_url;
}

std::expected<void, std::string> start_feishu_websocket(const AppHandle& app, FeishuConfig config) {
  const auto& log = websocket_log();
  log->info("start_feishu_websocket called, enabled={}", config.enabled);
  // Tested before the flag is claimed, so a disabled configuration leaves FEISHU_RUNNING as it
  // was.
  if (!config.enabled) return std::unexpected(std::string("Feishu is not enabled"));
  // The exchange tests and claims in one step: of two simultaneous starts, one sees false and goes
  // on, the other sees true and returns.
  if (FEISHU_RUNNING().exchange(true)) return std::unexpected(std::string("Feishu is already running"));
  log->info("Starting Feishu WebSocket connection...");

  std::uint64_t generation = 0;
  std::unique_ptr<FeishuConnection> previous;
  {
    // The new generation and the removal of the old connection share one lock, which is released
    // before the old one is stopped, since its end callback takes that lock too.
    auto slot = live().lock();
    generation = ++slot->generation;
    previous = std::move(slot->connection);
  }
  stop_connection(std::move(previous));

  const FeishuEndpoints endpoints = feishu_endpoints();
  // Copied out before the configuration is moved into the client; install() passes the list to the
  // frame handler.
  std::vector<std::string> allowed_senders = config.allowed_senders;
  auto client = FeishuClient::create(std::move(config), endpoints);
  // A client that could not be created passes its error on here, so both failures share the branch
  // below.
  auto bot = client ? client->get_bot_info() : std::unexpected(client.error());
  if (!bot) {
    log->error("Failed to fetch bot info: {}", bot.error());
    return fail_start("Failed to fetch bot info: " + bot.error());
  }
  log->info("Bot info fetched: ({}, {})", debug_quoted(bot->name), debug_quoted(bot->open_id));
  auto url = get_ws_endpoint(*client);
  if (!url) {
    log->error("Failed to get WebSocket URL: {}", url.error());
    return fail_start("Failed to get WebSocket URL: " + url.error());
  }
  log->info("WebSocket URL obtained");

  log->info("Connecting to Feishu WebSocket: {}...", connect_log_url(*url));
  auto connection = FeishuConnection::open(*url, connection_options(endpoints));
  if (!connection) {
    log->error("Failed to connect to WebSocket: {}", connection.error());
    return fail_start("WebSocket connection failed: " + connection.error());
  }
  log->info("Feishu WebSocket connected");

  // Set before install() moves the client into FEISHU_STATE, so the state never shows this client
  // without its connected status.
  client->set_status(FeishuStatus{true, bot->name, bot->open_id, std::nullopt});
  // Does not go through fail_start(): the flag was cleared by a stop or is now held by a newer
  // start, and clearing it here would break the latter.
  if (!install(app, generation, std::move(*connection), std::move(*client), std::move(allowed_senders))) {
    return std::unexpected(std::string("WebSocket connection failed: stopped while connecting"));
  }
  return {};
}

void stop_feishu_websocket() {
  // Comes first so that end_connection() finds the flag already false and keeps the "Stopped"
  // reason, and so that a start still connecting is refused by install().
  FEISHU_RUNNING().store(false);
  {
    // The state's lock ends with this block, before the connection is stopped: end_connection()
    // needs it on the other thread, and holding it while waiting for that thread would deadlock.
    auto state = FEISHU_STATE().write();
    if (*state) (*state)->set_status(FeishuStatus{false, std::nullopt, std::nullopt, "Stopped"});
  }
  websocket_log()->info("Feishu connection stopped");
  stop_connection(take_live_connection());
}

}  // namespace vorl::app::feishu
