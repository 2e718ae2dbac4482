// Reading a summary reply: the context summary and the long-term memory part,
// and the line helpers that the memory merge works with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::session {

// The pieces of `text` between "\n" characters; k line feeds give k + 1
// lines, empty ones included. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// A heading line starts with the two bytes "##" ("###" counts; " ##" does not).
[[nodiscard]] bool is_heading_line(std::string_view line);

// The lines before the first heading line: all of them without one, none when
// the first line is one. A view of `lines`.
[[nodiscard]] std::span<const std::string_view> lines_before_first_heading(
    std::span<const std::string_view> lines);
// The first heading line and everything after it; none without one.
[[nodiscard]] std::span<const std::string_view> lines_from_first_heading(
    std::span<const std::string_view> lines);

struct MemoryTextParts {
  std::string context_summary;
  std::string long_term_memory;  // empty: the reply carried none
  bool operator==(const MemoryTextParts&) const = default;
};

// In the summary prompt's layout, a heading line of the summary (beginning
// "## PART 1" or naming "Context Summary") and a later one of the memory
// (beginning "## PART 2" or naming "Long-term Memory"): the summary is the
// text between them, the memory the text after the second, both trimmed; a
// "---" line at the summary's edges belongs to neither. Else, with a
// "\n---\n" separator: the trimmed first piece is the summary and the
// trimmed rest the memory, when it holds "##" anywhere. Without one: the
// memory runs from the first heading line on (untrimmed), the summary is what
// comes before it, trimmed. Never fails.
[[nodiscard]] MemoryTextParts split_memory_text(std::string_view reply);

}  // namespace vorl::core::session
