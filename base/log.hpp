// Named loggers. Every module logs through the logger of its module path
// ("vorl_ai_llm::providers::openai_compat"); the process-wide filter decides
// which levels each path writes.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace vorl::base::log {

// The logger for a module path, created on first use with the level the
// current filter gives that path. Thread-safe; the pointer stays valid.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace vorl::base::log
