// The lines of a page: split at each line feed, a carriage return right
// before it dropped with it; a final line end opens no extra line and an
// empty text has none. Lines are numbered from 1.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorl::core::wiki {

// Where one line lies in its page.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;   // without the line end
  std::size_t next = 0;  // where the following line begins
};

// The line that begins at `begin` (which must be below text.size()).
[[nodiscard]] inline LineSpan line_at(std::string_view text, std::size_t begin) {
  const void* feed = std::memchr(text.data() + begin, '\n', text.size() - begin);
  if (feed == nullptr) return {begin, text.size(), text.size()};
  const auto at = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
  const std::size_t end = at > begin && text[at - 1] == '\r' ? at - 1 : at;
  return {begin, end, at + 1};
}

// Where `needle` next stands in `text` at or after `from`, or npos; memmem,
// which is much faster than a character-wise search over whole pages.
[[nodiscard]] inline std::size_t find_from(std::string_view text, std::string_view needle,
                                           std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The first `count` characters of valid UTF-8 `text`, never cut inside one.
[[nodiscard]] inline std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    const bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts_char && seen++ == count) break;
  }
  return text.substr(0, at);
}

// Calls visit(number, line) for every line in order.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::uint64_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const LineSpan line = line_at(text, at);
    visit(++number, text.substr(line.begin, line.end - line.begin));
    at = line.next;
  }
}

}  // namespace vorl::core::wiki
