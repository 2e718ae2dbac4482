// The fast paths of the block indexes over whole pages: where the next
// "{#b-" or "((b-" stands and the identifier it opens, how many lines come
// before it, and where the identifier that ends a line begins. Both are exact: a caller gets what a search for the marker and
// the trailing-identifier pattern would give, or is told to ask the pattern.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorl::core::wiki {

// Where the four-byte `marker` next stands in `text` at or after `from`, or
// npos. Sixteen places at a time are tried for the marker's first and last
// bytes together, which prose rarely has at that distance, so the search
// keeps to the memory's pace even where the first byte alone is common
// ("(" in real text); linear in the text.
[[nodiscard]] std::size_t find_marker(std::string_view text, std::string_view marker,
                                      std::size_t from);

// One identifier in its marks: "{#" or "((", the identifier ("b-" and one or
// more ASCII letters or digits), then "}" or "))".
struct MarkedId {
  std::size_t begin = 0;  // of the opening mark
  std::size_t end = 0;    // past the closing mark
  std::string_view id;
};

// The next identifier in `text` at or after `from` that opens with `marker`
// ("{#b-" or "((b-") and closes with `closer`, as the leftmost-first search
// of the pattern "\{#(b-[a-zA-Z0-9]+)\}" or "\(\((b-[a-zA-Z0-9]+)\)\)"
// finds it; nothing when there is none.
[[nodiscard]] std::optional<MarkedId> find_marked_id(std::string_view text, std::string_view marker,
                                                     std::string_view closer, std::size_t from);

// How many line feeds `text` holds, sixteen bytes at a time.
[[nodiscard]] std::size_t count_line_feeds(std::string_view text);

// `line` without the identifier that ends it ("{#b-…}" as its last bytes)
// and the white space before it; `line` itself when none ends it. Nothing
// when a byte above ASCII stands before that white space: it may be white
// space too, and only the pattern knows.
[[nodiscard]] std::optional<std::string_view> without_trailing_id(std::string_view line);

}  // namespace vorl::core::wiki
