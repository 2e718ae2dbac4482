// Bringing the long connection up and down: FEISHU_RUNNING, the endpoint
// request, the start that proves the credentials and completes the
// handshake before it reports the bridge connected, and the stop. Only one
// connection is ever live: a start stops and joins the one before it, and
// the end of a superseded connection changes nothing shared.
#pragma once

#include <atomic>
#include <expected>
#include <string>

#include "app/app_handle.hpp"
#include "app/feishu/client.hpp"

namespace vorl::app::feishu {

// True while a long connection is starting or running.
[[nodiscard]] std::atomic<bool>& FEISHU_RUNNING();

// Where the bridge connects: the platform by default; tests point it at
// loopback fakes. Thread-safe.
void set_feishu_endpoints(FeishuEndpoints endpoints);
[[nodiscard]] FeishuEndpoints feishu_endpoints();

// Asks the platform for the long connection's URL and records it on the
// client. Error texts and log lines hold the URL without its query.
[[nodiscard]] std::expected<std::string, std::string> get_ws_endpoint(FeishuClient& client);

// Proves the credentials, fetches the URL, connects, then installs the
// client in FEISHU_STATE, emits "feishu_status" and starts reading. Blocking;
// call from a worker.
[[nodiscard]] std::expected<void, std::string> start_feishu_websocket(const AppHandle& app, FeishuConfig config);

// Clears FEISHU_RUNNING, marks the status "Stopped" and closes the live
// connection, whose end is announced before this returns.
void stop_feishu_websocket();

}  // namespace vorl::app::feishu
