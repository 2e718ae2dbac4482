// Reading, appending to and replacing the memory files.
#include "core/config/memory.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/locked.hpp"
#include "base/rfc3339.hpp"
#include "base/unicode_text.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

// One mutex per memory file, so a read-then-rewrite is never interleaved with
// another on the same file.
std::shared_ptr<std::mutex> file_lock(const fs::path& path) {
  // Keeps long-term memory in one file and daily memory in one file per date, and joins them into
  // one context text. Appends and caller-supplied updates go through update_file, which reads,
  // computes and rewrites under that file's mutex. write_memory_file takes the same mutex, so it
  // cannot land between another update's read and rewrite. The mutexes live in this static table
  // and guard only against threads of this process.
  static base::Locked<std::map<fs::path, std::shared_ptr<std::mutex>>> locks;
  auto table = locks.lock();
  auto& slot = (*table)[path];
  if (!slot) slot = std::make_shared<std::mutex>();
  // Returning a shared_ptr lets the caller wait on the file's mutex after the table's own lock is
  // released, so a slow update of one file does not block the others.
  return slot;
}

year_month_day today() {
  // local_date_text answers "YYYY-MM-DD"; parse it back into a calendar date.
  const std::string text = base::local_date_today();
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // \"2024-03-05\" gives 2024, 3 and 5; %u reads decimal, so the leading zeros do no harm.
  std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d);
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// Holds the file's lock from the read to the rewrite; its folder is made only
// when there is something to write.
std::expected<bool, base::FileError> update_file(const fs::path& path, const MemoryUpdate& update) {
  auto lock = file_lock(path);
  std::lock_guard guard(*lock);
  auto current = read_text_file_if_present(path);
  if (!current) return std::unexpected(std::move(current).error());
  // `update` runs with the file's mutex held, so it must not call a function here that locks the
  // same file: std::mutex is not recursive. A missing file reaches it as empty text.
  std::optional<std::string> next = update(current->value_or(""));
  // No new text means leave the file alone; false tells the caller that nothing was written.
  if (!next) return false;
  if (auto made = base::create_private_dirs(path.parent_path()); !made) {
    return std::unexpected(std::move(made).error());
  }
  if (auto written = base::write_file_atomic(path, *next); !written) {
    return std::unexpected(std::move(written).error());
  }
  return true;
}

std::expected<void, base::FileError> append_with_joint(const fs::path& path, std::string_view text,
                                                       std::string_view joint) {
  auto updated = update_file(path, [&](std::string_view current) {
    // Trimming the old text keeps the gap the same however the file ended: \"a\\n\" plus \"b\"
    // with a blank-line joint gives \"a\\n\\nb\". A blank file gets the new text alone, with no
    // joint.
    const std::string_view kept = base::trim_space(current);
    std::string content;
    if (!kept.empty()) {
      content.append(kept);
      content.append(joint);
    }
    content.append(text);
    return std::optional<std::string>(std::move(content));
  });
  if (!updated) return std::unexpected(std::move(updated).error());
  return {};
}

void append_block(std::string& out, const fs::path& path, std::string_view heading) {
  auto content = read_text_file_if_present(path);
  // A file that is missing, blank or unreadable adds nothing, not even its heading, so a read
  // error does not reach the caller.
  if (!content || !*content || base::trim_space(**content).empty()) return;
  out.append(heading);
  out.append(**content);
  out.append("\n\n---\n\n");
}

}  // namespace

fs::path memory_file_path() { return identity_dir() / "MEMORY.md"; }

fs::path daily_memory_path(year_month_day date) {
  // Zero padding keeps the names sorted by date: 5 March 2024 gives 2024-03-05.md.
  return memory_dir() / fmt::format("{:04}-{:02}-{:02}.md", static_cast<int>(date.year()),
                                    static_cast<unsigned>(date.month()),
                                    static_cast<unsigned>(date.day()));
}

fs::path today_memory_path() { return daily_memory_path(today()); }

fs::path yesterday_memory_path() {
  // Counting in sys_days carries over month and year ends: the day before 1 March 2024 is 29
  // February.
  const auto day_before = std::chrono::sys_days(today()) - std::chrono::days(1);
  return daily_memory_path(year_month_day(day_before));
}

std::string load_memory_context() {
  std::string context;
  append_block(context, memory_file_path(), "# MEMORY.md - Long-term Memory\n\n");
  append_block(context, today_memory_path(), "# Daily Memory - Today\n\n");
  append_block(context, yesterday_memory_path(), "# Daily Memory - Yesterday\n\n");
  return context;
}

std::expected<std::string, base::FileError> read_today_memory_file() {
  auto content = read_text_file_if_present(today_memory_path());
  if (!content) return std::unexpected(std::move(content).error());
  // A missing file reads as empty text; other read failures are returned as errors.
  return std::move(*content).value_or("");
}

std::expected<void, base::FileError> write_memory_file(std::string_view text) {
  const fs::path path = memory_file_path();
  // The folder is made before the lock is taken, as it is not part of the file's content.
  if (auto made = base::create_private_dirs(path.parent_path()); !made) return made;
  auto lock = file_lock(path);
  std::lock_guard guard(*lock);
  return base::write_file_atomic(path, text);
}

std::expected<bool, base::FileError> update_memory_file(const MemoryUpdate& update) {
  return update_file(memory_file_path(), update);
}

std::expected<void, base::FileError> append_to_memory_file(std::string_view text) {
  return append_with_joint(memory_file_path(), text, "\n\n---\n\n");
}

// Daily entries are parted by a blank line, long-term ones by a `---` rule. The path is worked out
// on each call, so an append after midnight goes to the new day's file.
std::expected<void, base::FileError> append_daily_memory_file(std::string_view text) {
  return append_with_joint(today_memory_path(), text, "\n\n");
}

}  // namespace vorl::core::config
