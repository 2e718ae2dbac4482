// The chat driver's logger, and the form in which user texts reach it: only
// at debug level and cut, so a pasted secret stays out of the usual log.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "base/log.hpp"
#include "base/log_forms.hpp"

namespace vorl::app::chat {

inline constexpr std::string_view kChatLogTarget = "vorl_agent_lib::commands::agent";
// User texts, thinking and tool arguments in debug lines: this many bytes at most.
inline constexpr std::size_t kLoggedTextBytes = 200;

inline std::shared_ptr<spdlog::logger> chat_log() {
  static const auto logger = base::log::get(kChatLogTarget);
  return logger;
}

// The first kLoggedTextBytes bytes of `text`, on a character boundary.
[[nodiscard]] inline std::string_view logged_text(std::string_view text) {
  return base::short_text(text, kLoggedTextBytes);
}

}  // namespace vorl::app::chat
