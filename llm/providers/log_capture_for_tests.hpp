// Test support: records what one named logger writes while in scope.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "base/log.hpp"

namespace vorl::llm::providers::test {

// Hooks an extra sink into a named logger and keeps a copy of each message it receives, so a test
// can search them. The constructor also sets the logger's level, since messages below it would not
// reach the sink; the destructor takes the sink out and puts the old level back. Reading and
// recording lock the same mutex.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target, spdlog::level::level_enum level = spdlog::level::trace)
      : logger_(base::log::get(target)), sink_(std::make_shared<Sink>()), old_level_(logger_->level()) {
    logger_->sinks().push_back(sink_);
    logger_->set_level(level);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Matches by pointer, so the logger's other sinks stay.
    std::erase(sinks, sink_);
    logger_->set_level(old_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }
  [[nodiscard]] bool contains(std::string_view text) const {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Sink final : spdlog::sinks::sink {
    void log(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(mutex);
      // The payload is a view that may not outlast this call, so its text is copied. It is the
      // bare message without the pattern, which is why the formatter setters do nothing.
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace vorl::llm::providers::test
