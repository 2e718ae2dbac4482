// The indexes look only at lines that can hold what they want: a search for
// "{#b-" or "((b-" over the whole page, and the pattern runs on those lines.
// Every match of the three identifier patterns holds its identifier as the
// first "b-" and the letters and digits after it, so the hot loops take the
// identifier from the match span without building match records.
#include "core/wiki/blocks.hpp"

#include <algorithm>
#include <cstring>

#include "base/unicode_text.hpp"
#include "core/wiki/page_lines.hpp"
#include "core/wiki/page_walk.hpp"
#include "core/wiki/search.hpp"

namespace vorl::core::wiki {
namespace {

constexpr std::string_view kIdMarker = "{#b-";
constexpr std::string_view kRefMarker = "((b-";

base::Regex compiled(std::string_view pattern) { return base::Regex::compile(pattern).value(); }

const WikiPatterns& patterns() {
  static const WikiPatterns kPatterns{
      compiled(R"(\{#(b-[a-zA-Z0-9]+)\})"),
      compiled(R"(\(\((b-[a-zA-Z0-9]+)\)\))"),
      compiled(R"(\[\[([^\]]+)\]\])"),
      compiled(R"(\{\{embed:\s*\(\((b-[a-zA-Z0-9]+)\)\)\}\})"),
  };
  return kPatterns;
}

const base::Regex& trailing_id() {
  static const base::Regex kTrailing = compiled(R"(\s*\{#b-[a-zA-Z0-9]+\}$)");
  return kTrailing;
}

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view identifier_in(std::string_view match) {
  const std::size_t start = match.find("b-");
  std::size_t end = start + 2;
  while (end < match.size() && is_id_char(match[end])) ++end;
  return match.substr(start, end - start);
}

std::vector<PageMatch> captures(const base::Regex& pattern, std::string_view line,
                                std::uint64_t number) {
  std::vector<PageMatch> out;
  auto matches = pattern.find_all(line);
  if (!matches || matches->empty()) return out;
  const std::string context(base::trim_space(line));
  for (const auto& match : *matches) out.push_back({std::string(match[1]), context, number});
  return out;
}

// Where `marker` ("{#b-" or "((b-") next stands at or after `from`, or npos.
// Its first byte is rare in prose: memchr leaps between them far faster than
// memmem searches, and the short compare keeps the search linear.
std::size_t find_marker(std::string_view text, std::string_view marker, std::size_t from) {
  const char* const end = text.data() + text.size();
  for (const char* at = text.data() + std::min(from, text.size());;) {
    const void* found = std::memchr(at, marker.front(), static_cast<std::size_t>(end - at));
    if (found == nullptr) return std::string_view::npos;
    const char* hit = static_cast<const char*>(found);
    if (static_cast<std::size_t>(end - hit) < marker.size()) return std::string_view::npos;
    if (std::memcmp(hit, marker.data(), marker.size()) == 0) return static_cast<std::size_t>(hit - text.data());
    at = hit + 1;
  }
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Calls visit(number, line, identifier) for each match of `pattern` on the
// lines that hold `marker`, in line and match order.
template <class Visit>
void for_each_marked_id(std::string_view text, std::string_view marker, const base::Regex& pattern,
                        Visit&& visit) {
  std::uint64_t number = 0;
  std::size_t line_begin = 0;  // of line `number + 1`
  for (std::size_t at = find_marker(text, marker, 0); at != std::string_view::npos;) {
    LineSpan line = line_at(text, line_begin);
    ++number;
    while (line.next <= at) {
      line = line_at(text, line.next);
      ++number;
    }
    const std::string_view content = text.substr(line.begin, line.end - line.begin);
    (void)pattern.for_each_match(content, [&](base::RegexSpan span) {
      visit(number, content, identifier_in(content.substr(span.begin, span.end - span.begin)));
      return true;
    });
    line_begin = line.next;
    at = find_marker(text, marker, line.next);
  }
}

std::string block_preview(std::string_view line) {
  const std::string stripped = strip_block_id(line);
  return std::string(first_chars(base::trim_space(stripped), kPreviewChars));
}

std::string trimmed_line(std::string_view line) { return std::string(base::trim_space(line)); }

// Walks the pages under `folder` and calls add(path, line number, identifier,
// describe(line)) for each identifier that `pattern` finds on the lines that
// hold `marker`; a line is described once, whatever its count of matches.
template <class Add>
void index_pages(const std::filesystem::path& folder, std::string_view marker,
                 const base::Regex& pattern, std::string (*describe)(std::string_view), Add&& add) {
  walk_wiki_pages(folder, [&](const WalkedPage& page) {
    std::filesystem::path path;
    std::uint64_t described_line = 0;
    std::string description;
    for_each_marked_id(page.text, marker, pattern,
                       [&](std::uint64_t number, std::string_view line, std::string_view id) {
                         if (path.empty()) path = page.path();
                         if (described_line != number) description = describe(line);
                         described_line = number;
                         add(path, number, id, description);
                       });
  });
}

}  // namespace

WikiPatterns wiki_link_patterns() { return patterns(); }

ParsedPage parse_wiki_page(const WikiPatterns& patterns, const std::filesystem::path& path,
                           std::string_view text) {
  ParsedPage page;
  page.path = path;
  for_each_line(text, [&](std::uint64_t number, std::string_view line) {
    append(page.block_ids, captures(patterns.block_id, line, number));
    append(page.block_refs, captures(patterns.block_ref, line, number));
    append(page.links, captures(patterns.link, line, number));
    for (auto& embed : captures(patterns.embed, line, number)) {
      page.embeds.emplace_back(std::move(embed.value), number);
    }
  });
  return page;
}

std::vector<std::pair<std::string, std::uint64_t>> list_block_ids(std::string_view text) {
  std::vector<std::pair<std::string, std::uint64_t>> ids;
  for_each_marked_id(text, kIdMarker, patterns().block_id,
                     [&](std::uint64_t number, std::string_view, std::string_view id) {
                       ids.emplace_back(id, number);
                     });
  return ids;
}

std::string strip_block_id(std::string_view line) {
  auto stripped = trailing_id().replace(line, "");
  return stripped ? std::move(*stripped) : std::string(line);
}

BlockIndex build_block_index(const std::filesystem::path& folder) {
  BlockIndex index;
  index_pages(
      folder, kIdMarker, patterns().block_id, &block_preview,
      [&](const std::filesystem::path& path, std::uint64_t number, std::string_view id,
          const std::string& preview) {
        index.insert_or_assign(std::string(id), BlockInfo{std::string(id), path, number, preview});
      });
  return index;
}

BacklinkIndex find_backlinks(const std::filesystem::path& folder) {
  BacklinkIndex index;
  index_pages(folder, kRefMarker, patterns().block_ref, &trimmed_line,
              [&](const std::filesystem::path& path, std::uint64_t number, std::string_view id,
                  const std::string& context) {
                index[std::string(id)].push_back(Backlink{path, number, std::string(id), context});
              });
  return index;
}

}  // namespace vorl::core::wiki
