// Helpers for the tools' tests: a call's text, and the lines a logger wrote.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools::test_support {

// The text of a call's single text block, or "error: " and the failure.
inline std::string text_of(const ToolResult& result) {
  if (!result) return "error: " + result.error().message();
  if (result->content.size() != 1) return "unexpected block count";
  const auto* text = result->content.front().get_if<llm::ContentBlock::Text>();
  return text ? text->text : "not a text block";
}

// Collects "<level> <message>" lines of one logger target while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(base::log::get(target)),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
        old_level_(logger_->level()) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    logger_->set_level(old_level_);
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out = sink_->last_formatted();
    for (std::string& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace vorl::core::tools::test_support
