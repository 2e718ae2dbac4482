/*
 * Looks one named logger up on first use and hands out that same pointer afterwards.
 */
#include "app/feishu/websocket_log.hpp"

#include "base/log.hpp"

namespace vorl::app::feishu {

const std::shared_ptr<spdlog::logger>& websocket_log() {
  static const auto logger = base::log::get("vorl_agent_lib::feishu::websocket");
  return logger;
}

}  // namespace vorl::app::feishu
