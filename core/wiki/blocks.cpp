// The indexes look only at lines that can hold what they want: memmem finds
// "{#b-" or "((b-" in the whole page, and the pattern runs on those lines.
// Every match of the three identifier patterns holds its identifier as the
// first "b-" and the letters and digits after it, so the hot loops take the
// identifier from the match span without building match records.
#include "core/wiki/blocks.hpp"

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

// Calls visit(identifier) for each match of `pattern` in `line`.
template <class Visit>
void for_each_identifier(const base::Regex& pattern, std::string_view line, Visit&& visit) {
  (void)pattern.for_each_match(line, [&](base::RegexSpan span) {
    visit(identifier_in(line.substr(span.begin, span.end - span.begin)));
    return true;
  });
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

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Calls visit(number, line) for each line that holds `marker`, once per line.
template <class Visit>
void for_each_line_with(std::string_view text, std::string_view marker, Visit&& visit) {
  std::uint64_t number = 0;
  std::size_t line_begin = 0;  // of line `number + 1`
  std::size_t from = 0;
  while (from < text.size()) {
    const void* found =
        ::memmem(text.data() + from, text.size() - from, marker.data(), marker.size());
    if (found == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    LineSpan line = line_at(text, line_begin);
    ++number;
    while (line.next <= at) {
      line = line_at(text, line.next);
      ++number;
    }
    visit(number, text.substr(line.begin, line.end - line.begin));
    line_begin = line.next;
    from = line.next;
  }
}

std::string block_preview(std::string_view line) {
  const std::string stripped = strip_block_id(line);
  return std::string(first_chars(base::trim_space(stripped), kPreviewChars));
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
  for_each_line_with(text, kIdMarker, [&](std::uint64_t number, std::string_view line) {
    for_each_identifier(patterns().block_id, line,
                        [&](std::string_view id) { ids.emplace_back(id, number); });
  });
  return ids;
}

std::string strip_block_id(std::string_view line) {
  auto stripped = trailing_id().replace(line, "");
  return stripped ? std::move(*stripped) : std::string(line);
}

BlockIndex build_block_index(const std::filesystem::path& folder) {
  BlockIndex index;
  walk_wiki_pages(folder, [&](const WalkedPage& page) {
    std::filesystem::path path;
    for_each_line_with(page.text, kIdMarker, [&](std::uint64_t number, std::string_view line) {
      std::string preview;
      bool first = true;
      for_each_identifier(patterns().block_id, line, [&](std::string_view id) {
        if (first) {
          if (path.empty()) path = page.path();
          preview = block_preview(line);
          first = false;
        }
        index.insert_or_assign(std::string(id), BlockInfo{std::string(id), path, number, preview});
      });
    });
  });
  return index;
}

BacklinkIndex find_backlinks(const std::filesystem::path& folder) {
  BacklinkIndex index;
  walk_wiki_pages(folder, [&](const WalkedPage& page) {
    std::filesystem::path path;
    for_each_line_with(page.text, kRefMarker, [&](std::uint64_t number, std::string_view line) {
      std::string context;
      for_each_identifier(patterns().block_ref, line, [&](std::string_view id) {
        if (path.empty()) path = page.path();
        if (context.empty()) context = base::trim_space(line);
        index[std::string(id)].push_back(Backlink{path, number, std::string(id), context});
      });
    });
  });
  return index;
}

}  // namespace vorl::core::wiki
