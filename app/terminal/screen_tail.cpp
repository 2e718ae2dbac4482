// Cutting output down to its last screenful.
#include "app/terminal/screen_tail.hpp"

#include "app/terminal/sequence_scanner.hpp"

namespace vorl::app::terminal {
namespace {

constexpr auto kNone = std::string_view::npos;

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The first offset from `from` on where a character starts outside every
// sequence: a tail that began inside one would show its rest as text.
std::size_t clean_start(std::string_view text, std::size_t from) {
  SequenceScanner scanner;
  scanner.feed(text.substr(0, from));
  for (std::size_t at = from; at < text.size(); ++at) {
    if (scanner.between_sequences() && !continues_character(text[at])) return at;
    scanner.step(text[at]);
  }
  return text.size();
}

std::size_t tail_start(std::string_view text, std::size_t lines, std::size_t bytes) {
  // After the lines-th line feed from the end: the last row is the one the
  // cursor is on, empty when the text ends with a line feed.
  std::size_t start = text.size();
  for (std::size_t before = text.size(), counted = 0; counted < lines; ++counted) {
    const std::size_t feed = before == 0 ? kNone : text.rfind('\n', before - 1);
    if (feed == kNone) {
      start = 0;
      break;
    }
    start = feed + 1;
    before = feed;
  }
  const std::size_t floor = text.size() > bytes ? text.size() - bytes : 0;
  if (start >= floor) return start;
  const std::size_t feed = floor == 0 ? kNone : text.find('\n', floor - 1);
  if (feed != kNone && feed + 1 < text.size()) return feed + 1;
  return floor;
}

}  // namespace

std::string_view screen_tail(std::string_view text, std::size_t lines, std::size_t bytes) {
  const std::size_t start = tail_start(text, lines, bytes);
  if (start == 0) return text;
  return text.substr(clean_start(text, start));
}

}  // namespace vorl::app::terminal
