// The shell session's logger.
#pragma once

#include <memory>

#include "base/log.hpp"

namespace vorl::app::terminal {

// The session's loop and its handle both log under this name, so one capture sees both.
inline constexpr const char* kSessionLogTarget = "vorl_agent_lib::shell_session";

inline std::shared_ptr<spdlog::logger> session_logger() { return base::log::get(kSessionLogTarget); }

}  // namespace vorl::app::terminal
