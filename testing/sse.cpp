// Event-stream text and the ways of cutting it into chunks.
#include "testing/sse.hpp"

#include <algorithm>

namespace vorl::testing {

std::string sse_text(const std::vector<SseEvent>& events, LineEnd line_end) {
  const std::string_view eol = line_end == LineEnd::CrLf ? "\r\n" : "\n";
  std::string out;
  for (const SseEvent& e : events) {
    if (!e.event.empty()) out.append("event: ").append(e.event).append(eol);
    std::string_view rest = e.data;
    // Runs at least once, so an empty payload still gets a "data: " line, and a payload ending in
    // a line break gets a last empty one.
    while (true) {
      std::size_t nl = rest.find('\n');
      out.append("data: ").append(rest.substr(0, nl)).append(eol);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    out.append(eol);
  }
  return out;
}

std::vector<std::string> split_at(std::string_view text, std::vector<std::size_t> cuts) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    // Sorted cuts make this one test drop zero, duplicates and offsets past the end: {5, 2, 0, 99}
    // on 8 bytes leaves 2 and 5.
    if (cut <= start || cut >= text.size()) continue;
    pieces.emplace_back(text.substr(start, cut - start));
    start = cut;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// `size` must be above zero, or the loop would never advance. Empty text gives no pieces, whereas
// split_at gives one empty piece.
std::vector<std::string> split_every(std::string_view text, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < text.size(); i += size) pieces.emplace_back(text.substr(i, size));
  return pieces;
}

// Only lead bytes of multi-byte characters have both top bits set; continuation bytes start with
// 10 and ASCII with 0.
std::vector<std::size_t> cuts_inside_characters(std::string_view text) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0xC0) cuts.push_back(i + 1);
  return cuts;
}

}  // namespace vorl::testing
