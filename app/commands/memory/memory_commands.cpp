// The memory and identity commands.
#include "app/commands/memory/memory_commands.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/commands/args.hpp"
#include "app/commands/memory/memory_reference.hpp"
#include "app/commands/memory/memory_search.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "core/config/memory.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using core::config::failure_reason;

// Taken when `limit` is absent or null. An explicit 0 stays 0 and finds nothing.
constexpr std::uint64_t kDefaultSearchLimit = 5;

// Joins the command's own words to the bare cause, as in "Failed to read MEMORY.md: not a regular
// file".
std::unexpected<std::string> failed(std::string_view what, const base::FileError& error) {
  return std::unexpected(fmt::format("{}: {}", what, failure_reason(error)));
}

// Null, or the failure under `what`.
CommandResult done(const std::expected<void, base::FileError>& result, std::string_view what) {
  if (!result) return failed(what, result.error());
  return nlohmann::json();
}

// The file's text, "" when nothing is at `path`.
CommandResult file_text(const fs::path& path, std::string_view what) {
  // The result has two layers: an error when the read failed, and an empty optional when no file
  // is there. Only the second may become "", or an unreadable file would look like an empty one.
  auto text = core::config::read_text_file_if_present(path);
  if (!text) return failed(what, text.error());
  return nlohmann::json(std::move(*text).value_or(""));
}

// Three outcomes: a path that cannot be resolved is an error, a reference that gives no path
// answers "" without an open, and the rest is read like any memory file. Both kinds of failure
// share the text in `what`.
CommandResult read_memory_file(const std::string& reference) {
  const std::string what = fmt::format("Failed to read memory file {}", reference);
  auto path = resolve_memory_reference(core::config::identity_dir(), reference);
  if (!path) return failed(what, path.error());
  if (!*path) return nlohmann::json("");
  return file_text(**path, what);
}

}  // namespace

CommandResult read_today_memory_command(const CommandInput&) {
  auto text = core::config::read_today_memory_file();
  if (!text) return failed("Failed to read today's memory", text.error());
  return nlohmann::json(std::move(*text));
}

CommandResult write_memory_command(const CommandInput& in) {
  // VORL_TRY returns the argument error from the command here, so nothing is written on bad
  // arguments.
  const std::string content = VORL_TRY(read_text(in, "content"));
  return done(core::config::write_memory_file(content), "Failed to write MEMORY.md");
}

CommandResult append_daily_memory_command(const CommandInput& in) {
  const std::string content = VORL_TRY(read_text(in, "content"));
  return done(core::config::append_daily_memory_file(content), "Failed to append to daily memory");
}

CommandResult get_today_memory_path_command(const CommandInput&) {
  // A POSIX path may hold any bytes, but the JSON library throws when it dumps a string that is
  // not UTF-8.
  return nlohmann::json(base::to_valid_utf8(core::config::today_memory_path().native()));
}

CommandResult get_current_identity_command(const CommandInput&) {
  // The lock is a temporary that lasts to the end of the statement, so the name is copied into the
  // JSON value while it is held.
  return nlohmann::json(*app_state().identity->lock());
}

CommandResult read_memory_command(const CommandInput&) {
  return file_text(core::config::memory_file_path(), "Failed to read MEMORY.md");
}

CommandResult append_to_memory_command(const CommandInput& in) {
  const std::string content = VORL_TRY(read_text(in, "content"));
  return done(core::config::append_to_memory_file(content), "Failed to append to MEMORY.md");
}

CommandReply search_memory_command(const CommandInput& in) {
  const std::string query = VORL_TRY(read_text(in, "query"));
  // Counted as an unsigned size, so a negative or fractional limit is refused and not rounded.
  const std::uint64_t limit = VORL_TRY(read_optional_size(in, "limit")).value_or(kDefaultSearchLimit);
  // From here on the command reports no failure; a file that cannot be searched only leaves its
  // hits out.
  const auto texts = gather_memory_texts();
  return JsonText{memory_hits_json(search_memory_texts(texts, query, limit))};
}

CommandResult list_memory_files_command(const CommandInput&) { return nlohmann::json(list_memory_references()); }

CommandResult read_memory_file_command(const CommandInput& in) {
  return read_memory_file(VORL_TRY(read_text(in, "path")));
}

CommandResult read_memory_for_session_command(const CommandInput&) {
  // The context leaves out what it cannot read, so it has no failure to report.
  return nlohmann::json(core::config::load_memory_context());
}

CommandResult get_memory_file_path_command(const CommandInput&) {
  return nlohmann::json(base::to_valid_utf8(core::config::memory_file_path().native()));
}

}  // namespace vorl::app::commands
