// The log line: "2026-01-05T09:14:03.512044Z  INFO vorl_agent_lib: message",
// UTC, the level right-aligned in five capitals; optionally with ANSI colours
// around the time, the level and the module path (the console copy).
#pragma once

#include <spdlog/formatter.h>

#include <memory>

namespace vorl::base::log {

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  [[nodiscard]] std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  bool colour_;
};

}  // namespace vorl::base::log
