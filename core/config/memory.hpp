// The agent's memory files in the current identity's folder: long-term
// MEMORY.md and one daily file per local calendar date in `memory/`.
// Blocking; callable from any thread. Writes of one file are serialised within
// the process, and each rewrite is atomic.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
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

// Today's daily file, or the empty text when there is none (ENOENT); any
// other failure is an error. Creates nothing.
[[nodiscard]] std::expected<std::string, base::FileError> read_today_memory_file();

// Replaces MEMORY.md with `text`.
[[nodiscard]] std::expected<void, base::FileError> write_memory_file(std::string_view text);

// What MEMORY.md becomes, given its current text ("" when there is none): the
// new whole text, or none to leave the file as it is.
using MemoryUpdate = std::function<std::optional<std::string>(std::string_view current)>;

// Reads MEMORY.md, hands its text to `update` and writes what that answers,
// holding the file's lock from the read to the rewrite, so no other writer in
// the process comes between them. True when the file was written. A file
// that is there but cannot be read is an error, and nothing is written.
[[nodiscard]] std::expected<bool, base::FileError> update_memory_file(const MemoryUpdate& update);

// Rewrites MEMORY.md as its trimmed old content, "\n\n---\n\n" and `text`
// (or `text` alone when the old content is blank).
[[nodiscard]] std::expected<void, base::FileError> append_to_memory_file(std::string_view text);

// The same for today's daily file, joined with "\n\n".
[[nodiscard]] std::expected<void, base::FileError> append_daily_memory_file(std::string_view text);

}  // namespace vorl::core::config
