// The capturing sink: formatted lines kept in memory behind a mutex.
#include "testing/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

#include "base/log.hpp"

namespace vorl::testing {

// base_sink locks mutex_ before it calls sink_it_, so sink_it_ must not lock it again: std::mutex
// is not recursive. snapshot and reset are called from outside and take the lock themselves.
struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  Sink() { set_pattern_("%l %v"); }

  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return lines;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    lines.clear();
  }

  std::vector<std::string> lines;

 private:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // The formatter ends each line with the platform's newline. The loop cuts it off, along with
    // newlines that end the message itself, so a test can compare whole lines.
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(std::move(line));
  }
  void flush_() override {}
};

LogCapture::LogCapture(const std::vector<std::string>& targets) : sink_(std::make_shared<Sink>()) {
  for (const std::string& target : targets) {
    auto logger = base::log::get(target);
    // The level must be saved before set_level overwrites it; the destructor puts it back.
    attached_.push_back({logger, logger->level()});
    logger->sinks().push_back(sink_);
    logger->set_level(spdlog::level::trace);
  }
}

LogCapture::~LogCapture() {
  for (auto& [logger, level] : attached_) {
    logger->set_level(level);
    auto& sinks = logger->sinks();
    // Sinks are compared by pointer, so only this capture's sink goes and the logger keeps its
    // others.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
}

std::vector<std::string> LogCapture::lines() const { return sink_->snapshot(); }

bool LogCapture::contains(std::string_view text) const {
  const auto all = lines();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void LogCapture::clear() { sink_->reset(); }

}  // namespace vorl::testing
