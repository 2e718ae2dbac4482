// Captures what chosen loggers write, at every level, for as long as it
// lives; then restores their levels. For tests that check log lines, or that
// a secret never reaches one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace vorl::testing {

class LogCapture {
 public:
  // Loggers by module path, as base::log::get names them.
  explicit LogCapture(const std::vector<std::string>& targets);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as "<level> <text>" ("info Token obtained, ..."), oldest first.
  [[nodiscard]] std::vector<std::string> lines() const;
  [[nodiscard]] bool contains(std::string_view text) const;
  void clear();

 private:
  struct Sink;
  struct Attached {
    std::shared_ptr<spdlog::logger> logger;
    spdlog::level::level_enum level;
  };
  std::shared_ptr<Sink> sink_;
  std::vector<Attached> attached_;
};

}  // namespace vorl::testing
