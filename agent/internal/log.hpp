// The named logger that every part of the agent runtime writes to.
#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "base/log.hpp"

namespace vorl::agent::internal {

[[nodiscard]] inline std::shared_ptr<spdlog::logger> agent_log() {
  return base::log::get("vorl_ai_agent");
}

}  // namespace vorl::agent::internal
