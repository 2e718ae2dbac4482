// The indexes look only at what they want: a search for "{#b-" or "((b-"
// over the whole page (core/wiki/block_markers.hpp) that takes each
// identifier as the identifier pattern would, and only the lines that hold
// one are found and described.
#include "core/wiki/blocks.hpp"

#include <cstring>
#include <iterator>

#include "base/unicode_text.hpp"
#include "core/wiki/block_markers.hpp"
#include "core/wiki/page_lines.hpp"
#include "core/wiki/page_walk.hpp"
#include "core/wiki/search.hpp"

namespace vorl::core::wiki {
namespace {

constexpr std::string_view kIdMarker = "{#b-";
constexpr std::string_view kIdCloser = "}";
constexpr std::string_view kRefMarker = "((b-";
constexpr std::string_view kRefCloser = "))";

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

// Calls visit(number, line, identifier) for each identifier opened by
// `marker` and closed by `closer`, in line and match order.
template <class Visit>
void for_each_marked_id(std::string_view text, std::string_view marker, std::string_view closer,
                        Visit&& visit) {
  std::uint64_t number = 0;    // of the line last visited
  std::size_t line_begin = 0;  // of the line after it
  std::string_view content;
  for (auto found = find_marked_id(text, marker, closer, 0); found;
       found = find_marked_id(text, marker, closer, found->end)) {
    if (found->begin >= line_begin) {
      const void* feed = ::memrchr(text.data() + line_begin, '\n', found->begin - line_begin);
      const std::size_t start =
          feed == nullptr
              ? line_begin
              : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
      number += count_line_feeds(text.substr(line_begin, start - line_begin)) + 1;
      const LineSpan line = line_at(text, start);
      content = text.substr(line.begin, line.end - line.begin);
      line_begin = line.next;
    }
    visit(number, content, found->id);
  }
}

std::string block_preview(std::string_view line) {
  if (const auto stripped = without_trailing_id(line)) {
    return std::string(first_chars(base::trim_space(*stripped), kPreviewChars));
  }
  const std::string stripped = strip_block_id(line);
  return std::string(first_chars(base::trim_space(stripped), kPreviewChars));
}

std::string trimmed_line(std::string_view line) { return std::string(base::trim_space(line)); }

// Walks the pages under `folder` and calls add(path, line number, identifier,
// describe(line)) for each identifier between `marker` and `closer`; a line
// is described once, whatever its count of identifiers. The last identifier
// of a line takes its description itself, and the last of a page its path.
template <class Add>
void index_pages(const std::filesystem::path& folder, std::string_view marker,
                 std::string_view closer, std::string (*describe)(std::string_view), Add&& add) {
  walk_wiki_pages(folder, [&](const WalkedPage& page) {
    std::string path;
    std::string description;
    // The identifier met last, held back until the next one shows whether
    // its line's description is wanted again.
    std::uint64_t held_line = 0;
    std::string held_id;
    const auto hand_over = [&](bool line_done, bool page_done) {
      if (held_line == 0) return;
      add(page_done ? std::move(path) : std::string(path), held_line, held_id,
          line_done ? std::move(description) : std::string(description));
    };
    for_each_marked_id(page.text, marker, closer,
                       [&](std::uint64_t number, std::string_view line, std::string_view id) {
                         if (path.empty()) path = page.native_path();
                         hand_over(number != held_line, false);
                         if (number != held_line) description = describe(line);
                         held_line = number;
                         held_id = id;
                       });
    hand_over(true, true);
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
  for_each_marked_id(text, kIdMarker, kIdCloser,
                     [&](std::uint64_t number, std::string_view, std::string_view id) {
                       ids.emplace_back(id, number);
                     });
  return ids;
}

std::string strip_block_id(std::string_view line) {
  if (const auto stripped = without_trailing_id(line)) return std::string(*stripped);
  auto stripped = trailing_id().replace(line, "");
  return stripped ? std::move(*stripped) : std::string(line);
}

BlockIndex build_block_index(const std::filesystem::path& folder) {
  // Gathered first, so that the map is sized once for them all.
  std::vector<BlockInfo> blocks;
  index_pages(folder, kIdMarker, kIdCloser, &block_preview,
              [&](std::string&& path, std::uint64_t number, std::string_view id,
                  std::string&& preview) {
                blocks.push_back(
                    BlockInfo{std::string(id), std::move(path), number, std::move(preview)});
              });
  BlockIndex index;
  index.reserve(blocks.size());
  for (BlockInfo& block : blocks) {
    std::string id = block.id;
    index.insert_or_assign(std::move(id), std::move(block));
  }
  return index;
}

BacklinkIndex find_backlinks(const std::filesystem::path& folder) {
  // Gathered first, so that the map is sized once; handed in in the order met.
  std::vector<Backlink> links;
  index_pages(folder, kRefMarker, kRefCloser, &trimmed_line,
              [&](std::string&& path, std::uint64_t number, std::string_view id,
                  std::string&& context) {
                links.push_back(
                    Backlink{std::move(path), number, std::string(id), std::move(context)});
              });
  BacklinkIndex index;
  index.reserve(links.size());
  for (Backlink& link : links) index[link.target_id].push_back(std::move(link));
  return index;
}

}  // namespace vorl::core::wiki
