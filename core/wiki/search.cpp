// Matching works on a whole page at a time: the page is lower-cased once and
// the query is found with memmem, and only the lines it lands on are looked
// at. A query that is ASCII once lowered can only match ASCII bytes, and
// apart from the Kelvin sign and capital I with dot no other character
// lowers to ASCII, so such a page is lowered byte by byte instead of through
// ICU.
#include "core/wiki/search.hpp"

#include <algorithm>
#include <cstdint>

#include "base/unicode_text.hpp"
#include "core/wiki/ascii_lower.hpp"
#include "core/wiki/page_lines.hpp"
#include "core/wiki/page_walk.hpp"

namespace vorl::core::wiki {
namespace {

constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";   // U+212A, lowers to "k"
constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";  // U+0130, lowers to "i̇"

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool lowers_to_ascii_elsewhere(std::string_view page) {
  return page.find(kKelvinSign) != std::string_view::npos ||
         page.find(kCapitalIWithDot) != std::string_view::npos;
}

// The lines of a page, walked forwards once while the matches are placed.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  // Moves to the line that holds byte `offset`; returns its span.
  LineSpan to_offset(std::size_t offset) {
    while (line_.next <= offset && line_.next < text_.size()) step();
    return line_;
  }
  // Moves to line `number` (not before the current one).
  LineSpan to_number(std::uint64_t number) {
    while (number_ < number) step();
    return line_;
  }
  [[nodiscard]] std::uint64_t number() const { return number_; }

 private:
  void step() {
    line_ = line_at(text_, number_ == 0 ? 0 : line_.next);
    ++number_;
  }

  std::string_view text_;
  LineSpan line_{};
  std::uint64_t number_ = 0;
};

class PageMatcher {
 public:
  PageMatcher(std::string_view query) : query_(base::lower_case(query)) {
    ascii_query_ = is_ascii(query_);
  }

  void match(const WalkedPage& page, std::vector<WikiSearchHit>& hits) {
    WikiSearchHit hit;
    if (query_.empty()) {
      for_each_line(page.text, [&](std::uint64_t number, std::string_view line) {
        add_line(hit, number, line);
      });
    } else if (ascii_query_ && !lowers_to_ascii_elsewhere(page.text)) {
      lower_ascii_into(page.text, lowered_);
      match_lowered(lowered_, page.text, hit);
    } else if (!is_ascii(page.text)) {
      match_lowered(base::lower_case(page.text), page.text, hit);
    }
    if (hit.matching_lines.empty()) return;
    hit.path = page.path();
    hits.push_back(std::move(hit));
  }

 private:
  static void add_line(WikiSearchHit& hit, std::uint64_t number, std::string_view line) {
    hit.matching_lines.push_back(number);
    if (hit.preview.empty()) hit.preview = first_chars(line, kPreviewChars);
  }

  // Finds the query in `lowered` (which has the same lines as `page`).
  void match_lowered(std::string_view lowered, std::string_view page, WikiSearchHit& hit) const {
    LineCursor in_lowered(lowered);
    LineCursor in_page(page);
    std::size_t from = 0;
    while (from < lowered.size()) {
      const std::size_t at = find_from(lowered, query_, from);
      if (at == std::string_view::npos) return;
      const LineSpan line = in_lowered.to_offset(at);
      if (at + query_.size() > line.end) {  // runs into the line end
        from = at + 1;
        continue;
      }
      const LineSpan original = in_page.to_number(in_lowered.number());
      add_line(hit, in_lowered.number(),
               page.substr(original.begin, original.end - original.begin));
      from = line.next;
    }
  }

  std::string query_;
  bool ascii_query_ = false;
  std::string lowered_;  // reused for every page
};

}  // namespace

std::vector<WikiSearchHit> search_wiki(const std::filesystem::path& root, std::string_view query) {
  std::vector<WikiSearchHit> hits;
  PageMatcher matcher(query);
  walk_wiki_pages(root, [&](const WalkedPage& page) { matcher.match(page, hits); });
  return hits;
}

}  // namespace vorl::core::wiki
