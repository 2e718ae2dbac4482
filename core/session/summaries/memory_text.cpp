// The split of summary replies into context summary and long-term memory.
#include "core/session/summaries/memory_text.hpp"

#include <algorithm>
#include <optional>

#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::session {
namespace {

// Splits a model's summary reply into two strings by trying three layouts in a fixed order: a pair
// of part headings, then the separator below, then the first heading line. The first layout that
// matches decides, and the last one accepts any text, so there is always a result. Lines are
// handled as views into the reply, and only the finished parts are copied into strings of their
// own, so the reply must stay alive until the split returns.
constexpr std::string_view kSeparator = "\n---\n";

std::string join_lines(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

std::string trimmed(std::string_view text) {
  return std::string(code_analyzer::trim_space(text));
}

// Without a heading, find_if gives the end and this returns lines.size(), which is still a valid
// argument for first() and subspan(): the one then yields all lines, the other none.
std::size_t first_heading(std::span<const std::string_view> lines) {
  return static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(), is_heading_line) -
                                  lines.begin());
}

MemoryTextParts split_at_separator(std::string_view reply, std::size_t first_separator) {
  MemoryTextParts parts;
  parts.context_summary = trimmed(reply.substr(0, first_separator));
  // Rejoining the later pieces with the separator gives back the text after
  // the first separator unchanged.
  std::string rest = trimmed(reply.substr(first_separator + kSeparator.size()));
  // The check is for "##" anywhere in the rest, not only at a line start. Without it the rest is
  // dropped, not added to the summary: "Summary\n---\nplain notes" gives "Summary" and an empty
  // memory.
  if (rest.find("##") != std::string::npos) parts.long_term_memory = std::move(rest);
  return parts;
}

// The prompt's own layout: "## PART 1: Context Summary …", the summary, then
// "## PART 2: Long-term Memory …" and the memory.
bool is_summary_part_heading(std::string_view line) {
  return is_heading_line(line) &&
         (line.starts_with("## PART 1") || line.find("Context Summary") != std::string_view::npos);
}
bool is_memory_part_heading(std::string_view line) {
  return is_heading_line(line) &&
         (line.starts_with("## PART 2") || line.find("Long-term Memory") != std::string_view::npos);
}
// A blank line or a "---" rule at the edge of a part belongs to neither part.
bool is_part_edge_filler(std::string_view line) {
  const std::string_view text = code_analyzer::trim_space(line);
  return text.empty() || text == "---";
}

std::optional<MemoryTextParts> split_at_part_headings(std::span<const std::string_view> lines) {
  const auto summary = std::find_if(lines.begin(), lines.end(), is_summary_part_heading);
  if (summary == lines.end()) return std::nullopt;
  // The search starts behind the summary heading, so a memory heading that comes earlier does not
  // count. A reply with the two in reverse order falls through to the other layouts.
  const auto memory = std::find_if(summary + 1, lines.end(), is_memory_part_heading);
  if (memory == lines.end()) return std::nullopt;
  auto first = summary + 1;
  // Both trimming loops stop when first meets last, so a part made only of filler becomes an empty
  // range.
  auto last = memory;
  while (first != last && is_part_edge_filler(*first)) ++first;
  while (last != first && is_part_edge_filler(*(last - 1))) --last;
  return MemoryTextParts{trimmed(join_lines({first, last})),
                         trimmed(join_lines({memory + 1, lines.end()}))};
}

MemoryTextParts split_at_heading(std::string_view reply) {
  const auto lines = split_lines(reply);
  MemoryTextParts parts;
  parts.long_term_memory = join_lines(lines_from_first_heading(lines));
  // A heading line holds at least "##", so an empty memory here means that no heading was found
  // and the whole reply is the summary.
  parts.context_summary = parts.long_term_memory.empty()
                              ? trimmed(reply)
                              : trimmed(join_lines(lines_before_first_heading(lines)));
  return parts;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Each round steps over the line feed it found. For "a\n\nb\n" the pieces start at 0, 2 and 3,
  // and the last one at 5, which equals the size; substr accepts that and gives an empty line.
  for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool is_heading_line(std::string_view line) { return line.starts_with("##"); }

std::span<const std::string_view> lines_before_first_heading(std::span<const std::string_view> lines) {
  return lines.first(first_heading(lines));
}

std::span<const std::string_view> lines_from_first_heading(std::span<const std::string_view> lines) {
  return lines.subspan(first_heading(lines));
}

MemoryTextParts split_memory_text(std::string_view reply) {
  // The part headings must be tried before the separator: a reply in that layout may have "---"
  // lines inside its summary, and the separator split would cut at the first of them.
  if (auto parts = split_at_part_headings(split_lines(reply))) return std::move(*parts);
  const std::size_t separator = reply.find(kSeparator);
  if (separator != std::string_view::npos) return split_at_separator(reply, separator);
  return split_at_heading(reply);
}

}  // namespace vorl::core::session
