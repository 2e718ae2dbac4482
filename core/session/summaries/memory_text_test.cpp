// Splitting summary replies into context summary and long-term memory, and
// the heading-line helpers under them.
#include "core/session/summaries/memory_text.hpp"

#include <gtest/gtest.h>

namespace vorl::core::session {
namespace {

using Lines = std::vector<std::string_view>;

// std::span has no operator==, so the lines are copied into a vector that EXPECT_EQ can compare.
Lines as_vector(std::span<const std::string_view> lines) { return {lines.begin(), lines.end()}; }

TEST(MemoryTextTest, LinesSplitAtEveryLineFeed) {
  EXPECT_EQ(split_lines(""), Lines{""});
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(split_lines("a\r\nb"), (Lines{"a\r", "b"})) << "carriage returns stay in the line";
}

TEST(MemoryTextTest, HeadingHelpersSplitAtTheFirstHeadingLine) {
  struct Case {
    Lines lines;
    Lines before;
    Lines from;
  };
  // The third row holds near misses: a space before "##" and a single "#" make no heading, so
  // every line lands in `before`. The empty row checks that index 0 is accepted for an empty list.
  const Case cases[] = {
      {{"intro", "", "## A", "x", "## B"}, {"intro", ""}, {"## A", "x", "## B"}},
      {{"### C", "y"}, {}, {"### C", "y"}},
      {{"a", " ## indented", "#", "# one"}, {"a", " ## indented", "#", "# one"}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // The returned spans point into c.lines, which lives in the array for the whole loop.
    EXPECT_EQ(as_vector(lines_before_first_heading(c.lines)), c.before);
    EXPECT_EQ(as_vector(lines_from_first_heading(c.lines)), c.from);
  }
}

TEST(MemoryTextTest, RepliesSplitIntoSummaryAndMemory) {
  struct Case {
    const char* name;
    std::string reply;
    MemoryTextParts parts;
  };
  // The rows also pin down which layout wins. With the memory heading first, the part headings do
  // not match and there is no separator, so the split at the first heading line takes the whole
  // reply as memory. In the row with a rule between the parts, the text before "## PART 1" is
  // dropped, the "---" between the two summary lines stays, and the one at the summary's end goes.
  // "a\n---b" lacks the second line feed of the separator, so only "## c" splits that reply.
  const Case cases[] = {
      {"separator, memory with heading", "  First paragraph.\n---\n## Memory\n- fact\n\n",
       {"First paragraph.", "## Memory\n- fact"}},
      {"separator, no heading after it", "Summary\n---\nplain notes", {"Summary", ""}},
      {"later separators are kept", "S\n---\n## A\n---\n## B", {"S", "## A\n---\n## B"}},
      {"heading before the separator does not count", "## S\n---\nnone", {"## S", ""}},
      {"no separator, heading on line three", " line one\nline two\n### Facts\n- a\n",
       {"line one\nline two", "### Facts\n- a\n"}},
      {"no separator, echoed heading first", "## PART 1: Context Summary\ntext",
       {"", "## PART 1: Context Summary\ntext"}},
      {"no separator, no heading", "\n just a summary \n", {"just a summary", ""}},
      {"the prompt's layout echoed",
       "## PART 1: Context Summary (for replacing old messages in context)\nThey set up the build.\n\n"
       "## PART 2: Long-term Memory (for storing in MEMORY.md)\n### User Preferences\n- tabs\n",
       {"They set up the build.", "### User Preferences\n- tabs"}},
      {"the prompt's layout with a rule between the parts",
       "Here you are.\n## PART 1\n\nLine one.\n---\nLine two.\n\n---\n\n## PART 2\n\n### Facts\n- a\n---\n- b",
       {"Line one.\n---\nLine two.", "### Facts\n- a\n---\n- b"}},
      {"parts named, not numbered", "### Context Summary\nS\n## Long-term Memory\n### Facts\n- a",
       {"S", "### Facts\n- a"}},
      {"memory heading before the summary heading", "## Long-term Memory\nM\n## PART 1: Context Summary\nS",
       {"", "## Long-term Memory\nM\n## PART 1: Context Summary\nS"}},
      {"a goal heading alone", "## Goal\nShip it.", {"", "## Goal\nShip it."}},
      {"dashes without both line feeds", "a\n---b\n## c", {"a\n---b", "## c"}},
      {"empty", "", {"", ""}},
  };
  // The row's name is printed on failure, since the compared parts alone do not tell which row
  // they came from.
  for (const Case& c : cases) EXPECT_EQ(split_memory_text(c.reply), c.parts) << c.name;
}

}  // namespace
}  // namespace vorl::core::session
