// Named loggers. Every module logs through the logger of its module path
// ("vorl_ai_llm::providers::openai_compat"); the process-wide filter decides
// which levels each path writes.
#pragma once

#include <spdlog/logger.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/files.hpp"
#include "base/log_filter.hpp"

namespace vorl::base::log {

// The logger for a module path, created on first use with the level the
// current filter gives that path. Thread-safe; the pointer stays valid.
// Before install() every path writes info and above to standard output.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Start-up: creates (or empties) `log_file` with mode 0600, then sends every
// logger's lines to standard output with colours and to the file without,
// through a background writer. Loggers made earlier are re-levelled by
// `filter`; spdlog's default logger is routed into the same outputs. May be
// called again to switch file and filter. Lines still queued are written at exit.
[[nodiscard]] std::expected<void, FileError> install(const std::filesystem::path& log_file,
                                                     const LogFilter& filter);

// Waits until the lines logged so far have reached the outputs.
void flush();

}  // namespace vorl::base::log
