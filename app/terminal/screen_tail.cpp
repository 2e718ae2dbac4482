// Cutting output down to its last screenful.
#include "app/terminal/screen_tail.hpp"

namespace vorl::app::terminal {
namespace {

// Finds where the end of a text may be cut. tail_start weighs the row limit against the byte
// limit, and clean_start moves the offset forward to a character outside every sequence. The
// scanner has to read from the beginning of the text, because only the bytes before the cut tell
// whether it falls inside a sequence.
constexpr auto kNone = std::string_view::npos;

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t tail_start(std::string_view text, std::size_t lines, std::size_t bytes) {
  const std::size_t start = rows_start(text, lines);
  const std::size_t floor = text.size() > bytes ? text.size() - bytes : 0;
  if (start >= floor) return start;
  // Searching from the byte before the floor keeps a line that starts exactly there: with 13 bytes
  // and a limit of 8 the floor is 5, and a feed at 4 gives 5.
  const std::size_t feed = floor == 0 ? kNone : text.find('\n', floor - 1);
  if (feed != kNone && feed + 1 < text.size()) return feed + 1;
  return floor;
}

}  // namespace

std::size_t rows_start(std::string_view text, std::size_t rows) {
  // After the rows-th line feed from the end.
  std::size_t start = text.size();
  for (std::size_t before = text.size(), counted = 0; counted < rows; ++counted) {
    const std::size_t feed = before == 0 ? kNone : text.rfind('\n', before - 1);
    if (feed == kNone) return 0;
    start = feed + 1;
    before = feed;
  }
  return start;
}

// A tail that began inside a sequence would show its rest as text.
std::size_t clean_start(SequenceScanner& scanner, std::string_view text, std::size_t from) {
  scanner.feed(text.substr(0, from));
  for (std::size_t at = from; at < text.size(); ++at) {
    if (scanner.between_sequences() && !continues_character(text[at])) return at;
    scanner.step(text[at]);
  }
  return text.size();
}

std::string_view screen_tail(std::string_view text, std::size_t lines, std::size_t bytes) {
  const std::size_t start = tail_start(text, lines, bytes);
  if (start == 0) return text;
  SequenceScanner scanner;
  return text.substr(clean_start(scanner, text, start));
}

}  // namespace vorl::app::terminal
