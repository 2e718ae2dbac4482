// The agent's memory files in the current identity's folder: long-term
// MEMORY.md and one daily file per local calendar date in `memory/`.
// Blocking; callable from any thread. Writes of one file are serialised within
// the process, and each rewrite is atomic.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace vorl::core::config {

[[nodiscard]] std::filesystem::path memory_file_path();
// identity folder / memory / "YYYY-MM-DD.md"
[[nodiscard]] std::filesystem::path daily_memory_path(std::chrono::year_month_day date);
[[nodiscard]] std::filesystem::path today_memory_path();
[[nodiscard]] std::filesystem::path yesterday_memory_path();

// MEMORY.md, today's and yesterday's daily file, each non-blank one under its
// heading and followed by "\n\n---\n\n". Never fails: an unreadable file only
// drops its block.
[[nodiscard]] std::string load_memory_context();

// Today's daily file, or the empty text when there is none. Creates nothing.
[[nodiscard]] std::expected<std::string, base::FileError> read_today_memory_file();

// Replaces MEMORY.md with `text`.
[[nodiscard]] std::expected<void, base::FileError> write_memory_file(std::string_view text);

// Rewrites MEMORY.md as its trimmed old content, "\n\n---\n\n" and `text`
// (or `text` alone when the old content is blank).
[[nodiscard]] std::expected<void, base::FileError> append_to_memory_file(std::string_view text);

// The same for today's daily file, joined with "\n\n".
[[nodiscard]] std::expected<void, base::FileError> append_daily_memory_file(std::string_view text);

}  // namespace vorl::core::config
