// The lexical path rules.
#include "core/wiki/page_path.hpp"

#include <gtest/gtest.h>

namespace vorl::core::wiki {
namespace {

// Runs each path function over a table of inputs and expected answers, printing the input when a
// row fails. The rows sit at the edges of the rules, such as climbing exactly to the root, which
// is allowed, and one step above it, which is not.
TEST(PagePath, LeavesWikiRefusesAbsolutePathsAndClimbsOut) {
  const struct {
    const char* rel;
    bool leaves;
  } cases[] = {
      {"", false},
      {"concepts/a.md", false},
      {"concepts/../pages/a.md", false},
      {"./a/./b/..", false},
      {"a//b/", false},
      {"..", true},
      {"../outside.md", true},
      {"concepts/../../outside.md", true},
      {"a/b/../../..", true},
      {"/etc/passwd", true},
      {"\\x", true},
      {"concepts\\..\\..\\x", true},
      {"C:x", true},
      {"z:/x", true},
      {"1:x", false},
      {"..foo/a.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(leaves_wiki(c.rel), c.leaves) << c.rel;
}

// In "..md" the last dot is the second character, so the extension is "md" and the stem "."; in
// ".md" it is the first, so the whole name is the stem.
TEST(PagePath, ExtensionAndStem) {
  const struct {
    const char* name;
    bool is_md;
    const char* stem;
  } cases[] = {
      {"a.md", true, "a"}, {"a.b.md", true, "a.b"}, {".md", false, ".md"},
      {"..md", true, "."}, {"a.MD", false, "a"},    {"notes.txt", false, "notes"},
      {"md", false, "md"}, {"a.", false, "a"},      {".hidden.md", true, ".hidden"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_md_extension(c.name), c.is_md) << c.name;
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
  }
}

// "a//docs//" loses both final slashes and is then cut after the last one left, giving "docs".
TEST(PagePath, LastComponentOfAnIngestSource) {
  const struct {
    const char* path;
    const char* name;  // nullptr: none
  } cases[] = {
      {"docs", "docs"},      {"docs/", "docs"},
      {"docs/.", "docs"},    {"/a/b/report.pdf", "report.pdf"},
      {"a//docs//", "docs"}, {"/", nullptr},
      {".", nullptr},        {"x/..", nullptr},
      {"..", nullptr},       {"./", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = last_component(c.path);
    if (c.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << c.path;
    } else {
      // The fallback text turns a missing name into an ordinary mismatch that prints the path.
      EXPECT_EQ(name.value_or("<none>"), c.name) << c.path;
    }
  }
}

}  // namespace
}  // namespace vorl::core::wiki
