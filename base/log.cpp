// Named loggers on a shared console sink. Start-up installs the filter and the
// file writer; until then loggers write info and above to the console.
#include "base/log.hpp"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace vorl::base::log {

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  static auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(name, sink);
  logger->set_level(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace vorl::base::log
