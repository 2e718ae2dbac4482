// The logger of the long connection: its handler, loop and start.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace vorl::app::feishu {

[[nodiscard]] const std::shared_ptr<spdlog::logger>& websocket_log();

}  // namespace vorl::app::feishu
