// The logger registry and the routing of every logger into the current
// outputs: the console copy, and after install() the queued file copy.
#include "base/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log_format.hpp"
#include "base/log_writer.hpp"

namespace vorl::base::log {

namespace {

using Outputs = std::vector<spdlog::sink_ptr>;

// Formats on the logging thread and hands the line to the writer's queue.
class QueuedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit QueuedFileSink(std::unique_ptr<LogWriter> writer) : writer_(std::move(writer)) {
    set_formatter_(std::make_unique<LineFormatter>(false));
  }

 private:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_->push(std::string_view(line.data(), line.size()));
  }
  void flush_() override { writer_->flush(); }

  std::unique_ptr<LogWriter> writer_;
};

// The one sink every logger holds. Swapping its outputs re-routes all loggers
// at once without touching a logger's own sink list, which is not thread-safe.
class RouterSink final : public spdlog::sinks::sink {
 public:
  explicit RouterSink(Outputs outputs) { set_outputs(std::move(outputs)); }

  void set_outputs(Outputs outputs) {
    outputs_.store(std::make_shared<const Outputs>(std::move(outputs)));
  }

  void log(const spdlog::details::log_msg& msg) override {
    auto outputs = outputs_.load();
    for (const auto& sink : *outputs) sink->log(msg);
  }
  void flush() override {
    auto outputs = outputs_.load();
    for (const auto& sink : *outputs) sink->flush();
  }
  // Each output keeps its own format.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::atomic<std::shared_ptr<const Outputs>> outputs_;
};

constexpr std::string_view kDefaultLoggerName = "spdlog";

struct Registry {
  Registry() : console(make_console()), router(std::make_shared<RouterSink>(Outputs{console})) {}

  static spdlog::sink_ptr make_console() {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_formatter(std::make_unique<LineFormatter>(true));
    return sink;
  }

  spdlog::level::level_enum level_for(std::string_view target) const {
    return filter ? filter->level_for(target) : spdlog::level::info;
  }

  std::shared_ptr<spdlog::logger> make_logger(std::string_view target) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), router);
    logger->set_level(level_for(target));
    loggers.emplace(std::string(target), logger);
    return logger;
  }

  std::mutex mutex;
  spdlog::sink_ptr console;
  std::shared_ptr<RouterSink> router;
  std::optional<LogFilter> filter;  // none until install()
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

// Never destroyed: threads may still log while the process exits.
Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto found = reg.loggers.find(target); found != reg.loggers.end()) return found->second;
  return reg.make_logger(target);
}

std::expected<void, FileError> install(const std::filesystem::path& log_file,
                                       const LogFilter& filter) {
  auto file = create_private_file(log_file);
  if (!file) return std::unexpected(file.error());
  auto file_sink = std::make_shared<QueuedFileSink>(std::make_unique<LogWriter>(std::move(*file)));

  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.filter = filter;
  reg.router->set_outputs({reg.console, file_sink});
  for (auto& [target, logger] : reg.loggers) logger->set_level(filter.level_for(target));
  auto fallback = reg.loggers.find(kDefaultLoggerName);
  spdlog::set_default_logger(fallback != reg.loggers.end() ? fallback->second
                                                           : reg.make_logger(kDefaultLoggerName));
  static std::once_flag at_exit;
  // The writer is never destroyed, so lines still queued at exit are written here.
  std::call_once(at_exit, [] { std::atexit(flush); });
  return {};
}

void flush() { registry().router->flush(); }

}  // namespace vorl::base::log
