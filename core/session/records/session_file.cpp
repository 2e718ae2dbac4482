// Line framing of session files and the header and entry passes over them.
#include "core/session/records/session_file.hpp"

#include "core/session/records/entry_read.hpp"
#include "core/session/records/entry_write.hpp"
#include "core/session/records/file_line.hpp"
#include "core/session/records/session_header.hpp"

namespace vorl::core::session {
namespace {

// Turns headers and entries into lines that end in one line feed, and reads such text back. Both
// passes trim a line before looking at it, which is how the carriage return of a CR LF ending
// disappears. The entry pass asks is_header_line about each line that is not blank, so a header in
// any place is skipped.
constexpr std::string_view kWhitespace = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string session_header_line(const SessionHeader& header) {
  return write_session_header_json(header) + '\n';
}

std::string session_entry_line(const SessionEntry& entry) {
  return write_session_entry_json(entry) + '\n';
}

bool is_header_line(std::string_view line) {
  line = trim(line);
  // The prefix alone is enough, even when the rest of the line is cut off; the parse catches
  // headers whose keys stand in another order.
  return line.starts_with(kHeaderLinePrefix) || parse_session_header_line(line).has_value();
}

std::optional<SessionHeader> header_of_first_line(std::string_view first_line) {
  first_line = trim(first_line);
  if (first_line.empty()) return std::nullopt;
  auto line = parse_session_file_line(first_line);
  if (!line) return std::nullopt;
  if (auto* header = std::get_if<SessionHeader>(&*line)) return std::move(*header);
  return std::nullopt;
}

std::vector<SessionEntry> read_entry_lines(std::string_view file_text) {
  std::vector<SessionEntry> entries;
  while (!file_text.empty()) {
    const auto end = file_text.find('\n');
    const std::string_view line = trim(file_text.substr(0, end));
    // Without a last line feed the text is emptied by hand, since npos + 1 wraps to 0 and the loop
    // would not end.
    file_text = end == std::string_view::npos ? std::string_view{} : file_text.substr(end + 1);
    if (line.empty() || is_header_line(line)) continue;
    if (auto entry = parse_session_entry_line(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vorl::core::session
