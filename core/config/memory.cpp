// Reading, appending to and replacing the memory files.
#include "core/config/memory.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/locked.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

// Unicode White_Space, as the memory texts are trimmed.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    auto decoded = base::decode_char(text.substr(at));
    if (!is_white_space(decoded.code_point) || !decoded.valid) {
      if (!seen) begin = at;
      seen = true;
      end = at + decoded.length;
    }
    at += decoded.length;
  }
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

// One mutex per memory file, so a read-then-rewrite is never interleaved with
// another on the same file.
std::shared_ptr<std::mutex> file_lock(const fs::path& path) {
  static base::Locked<std::map<fs::path, std::shared_ptr<std::mutex>>> locks;
  auto table = locks.lock();
  auto& slot = (*table)[path];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

year_month_day today() {
  // local_date_text answers "YYYY-MM-DD"; parse it back into a calendar date.
  const std::string text = base::local_date_today();
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d);
  return year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

std::expected<void, base::FileError> append_with_joint(const fs::path& path, std::string_view text,
                                                       std::string_view joint) {
  if (auto made = base::create_private_dirs(path.parent_path()); !made) return made;
  auto lock = file_lock(path);
  std::lock_guard guard(*lock);
  std::string old;
  if (entry_exists(path)) {
    auto content = read_text_file(path);
    if (!content) return std::unexpected(std::move(content).error());
    old = std::move(*content);
  }
  const std::string_view kept = trim(old);
  std::string content;
  if (!kept.empty()) {
    content.append(kept);
    content.append(joint);
  }
  content.append(text);
  return base::write_file_atomic(path, content);
}

void append_block(std::string& out, const fs::path& path, std::string_view heading) {
  if (!entry_exists(path)) return;
  auto content = read_text_file(path);
  if (!content || trim(*content).empty()) return;
  out.append(heading);
  out.append(*content);
  out.append("\n\n---\n\n");
}

}  // namespace

fs::path memory_file_path() { return identity_dir() / "MEMORY.md"; }

fs::path daily_memory_path(year_month_day date) {
  return memory_dir() / fmt::format("{:04}-{:02}-{:02}.md", static_cast<int>(date.year()),
                                    static_cast<unsigned>(date.month()),
                                    static_cast<unsigned>(date.day()));
}

fs::path today_memory_path() { return daily_memory_path(today()); }

fs::path yesterday_memory_path() {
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
  const fs::path path = today_memory_path();
  if (!entry_exists(path)) return std::string();
  return read_text_file(path);
}

std::expected<void, base::FileError> write_memory_file(std::string_view text) {
  const fs::path path = memory_file_path();
  if (auto made = base::create_private_dirs(path.parent_path()); !made) return made;
  auto lock = file_lock(path);
  std::lock_guard guard(*lock);
  return base::write_file_atomic(path, text);
}

std::expected<void, base::FileError> append_to_memory_file(std::string_view text) {
  return append_with_joint(memory_file_path(), text, "\n\n---\n\n");
}

std::expected<void, base::FileError> append_daily_memory_file(std::string_view text) {
  return append_with_joint(today_memory_path(), text, "\n\n");
}

}  // namespace vorl::core::config
