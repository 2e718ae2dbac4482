// Search over a wiki folder: matching, line numbers, previews and what the
// walk leaves out.
#include "core/wiki/search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <future>
#include <map>

#include "core/wiki/ascii_lower.hpp"
#include "core/wiki/page_lines.hpp"
#include "core/wiki/wiki_test_support.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

std::string repeated(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

class SearchTest : public test_support::WikiTest {
 protected:
  // The hits of `query`, as "<rel> [lines] <preview>" in walk order.
  std::vector<std::string> hits(std::string_view query) const {
    std::vector<std::string> out;
    for (const WikiSearchHit& hit : search_wiki(root_, query)) {
      std::string lines;
      for (std::uint64_t line : hit.matching_lines)
        lines += (lines.empty() ? "" : ",") + std::to_string(line);
      out.push_back(hit.path.lexically_relative(root_).string() + " [" + lines + "] " +
                    hit.preview);
    }
    return out;
  }
};

TEST_F(SearchTest, MatchesLowerCasedLinesAndPreviewsTheFirst) {
  const std::string cjk = repeated("知", 150);
  const struct {
    const char* name;
    std::string page;
    std::string query;
    std::vector<std::string> expected;
  } cases[] = {
      {"both cases", "Hello World\nhello again\nbye\n", "HELLO", {"pages/p.md [1,2] Hello World"}},
      {"capitals found by lower case", "ALPHA\n", "alpha", {"pages/p.md [1] ALPHA"}},
      {"CRLF", "one\r\nTwo\r\n", "two", {"pages/p.md [2] Two"}},
      {"no match across a CR LF", "ab\r\ncd\n", "b\r", {}},
      {"150 CJK characters preview 100",
       cjk + "\n",
       "知",
       {"pages/p.md [1] " + repeated("知", 100)}},
      {"final sigma does not match a middle one", "ΑΣΑ\n", "ΑΣ", {}},
      {"final sigma matches a final one", "ΟΔΟΣ\n", "οδος", {"pages/p.md [1] ΟΔΟΣ"}},
      {"Kelvin sign is found by k",
       "\xE2\x84\xAA-band\n",
       "k",
       {"pages/p.md [1] \xE2\x84\xAA-band"}},
      {"Kelvin sign query finds k", "kilo\n", "\xE2\x84\xAA", {"pages/p.md [1] kilo"}},
      {"capital I with dot lowers to i", "\xC4\xB0stanbul\n", "istanbul", {}},
      {"capital I with dot holds an i",
       "\xC4\xB0stanbul\n",
       "i",
       {"pages/p.md [1] \xC4\xB0stanbul"}},
      {"Greek page, ASCII query",
       "λόγος and Logos\nλόγος\n",
       "logos",
       {"pages/p.md [1] λόγος and Logos"}},
      {"empty query: every line, first non-empty preview",
       "\nfirst\n\n",
       "",
       {"pages/p.md [1,2,3] first"}},
      {"empty page never matches", "", "", {}},
      {"two hits on a line count once", "a a a\n", "a", {"pages/p.md [1] a a a"}},
      {"no line after a final line end", "x\n", "", {"pages/p.md [1] x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("pages/p.md", c.page);
    EXPECT_EQ(hits(c.query), c.expected);
  }
}

TEST_F(SearchTest, WalksEveryPageBeneathTheRootOnly) {
  write("concepts/sub/deep.md", "needle\n");
  write("concepts/upper.MD", "needle\n");
  write("concepts/.md", "needle\n");
  write("concepts/latin1.md", "needle caf\xE9\n");
  write("raw/x.md", "needle\n");
  write("raw/x.txt", "needle\n");
  fs::create_symlink("../raw/x.md", root_ / "pages/inside.md");
  fs::create_symlink(outside_ / "outside.md", root_ / "pages/outside.md");
  fs::create_symlink(outside_ / "folder", root_ / "pages/folder");
  fs::create_symlink("../concepts", root_ / "pages/loop");
  auto found = hits("needle");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"concepts/sub/deep.md [1] needle",
                                             "pages/inside.md [1] needle", "raw/x.md [1] needle"}));
  EXPECT_TRUE(hits("secret").empty());
  EXPECT_TRUE(search_wiki(root_ / "missing", "").empty());
}

std::string lower_bytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The lines of `page` (split as the search splits them) that hold `query`,
// both lower-cased byte by byte: the answer for pages whose only letters
// beyond ASCII lower to no ASCII letter.
std::vector<std::uint64_t> lines_holding(std::string_view page, std::string_view query) {
  std::vector<std::uint64_t> out;
  for_each_line(page, [&](std::uint64_t number, std::string_view line) {
    if (lower_bytes(line).find(lower_bytes(query)) != std::string::npos) out.push_back(number);
  });
  return out;
}

// `size` bytes of mixed-case lines, an accented letter among them.
std::string mixed_case_page(std::size_t size) {
  std::string page;
  while (page.size() < size) page += "Ab Zz[`@{ \xC3\xA9 NEEDLX\n";
  page.resize(size);
  return page;
}

TEST(AsciiLowering, FillsTheReusedBufferWithThePageAloneAtEverySize) {
  // The pages stand at the start of a buffer that holds more text after
  // them, as the walk's reused read buffer does.
  const std::size_t sizes[] = {0,  15, 16,  20,  29,  30,   31,   59,  61,
                               100, 119, 121, 240, 241, 4095, 4097, 8190, 8191};
  std::string reused;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string buffer = mixed_case_page(size) + repeated("NEEDLE\n", 2000);
    const std::string_view page(buffer.data(), size);
    lower_ascii_into(page, reused);
    EXPECT_TRUE(reused == lower_bytes(page)) << reused.size() << " bytes for a page of " << size;
  }
}

TEST(SearchAfterAnotherPage, HitsLieWithinThePageWhateverThePageBeforeLeftInTheBuffers) {
  // Each wiki holds a page of ASCII lines whose size makes the lowering
  // buffer grow, and a page the Kelvin sign sends past that buffer, full of
  // the query, which the walk may read first into its own reused buffer.
  std::string kelvin_page = "\xE2\x84\xAA\n";
  for (int i = 0; i < 300; ++i) kelvin_page += "NEEDLE " + std::to_string(i) + "\n";
  const vorl::testing::TempDir wikis;
  // Sizes from just past the short-string room to just below its double.
  for (std::size_t size = 16; size < 30; ++size) {
    SCOPED_TRACE(size);
    const fs::path root = wikis.path() / ("wiki-" + std::to_string(size));
    const std::string page = mixed_case_page(size);
    (void)wikis.write(root.filename() / ("ascii-" + std::to_string(size) + ".md"), page);
    (void)wikis.write(root.filename() / ("kelvin-" + std::to_string(size) + ".md"), kelvin_page);
    const std::map<std::string, std::vector<std::uint64_t>> expected = {
        {"kelvin-" + std::to_string(size) + ".md", lines_holding(kelvin_page, "needle")}};
    ASSERT_TRUE(lines_holding(page, "needle").empty());
    std::map<std::string, std::vector<std::uint64_t>> found;
    for (const WikiSearchHit& hit : search_wiki(root, "needle")) {
      found[hit.path.filename().string()] = hit.matching_lines;
    }
    EXPECT_EQ(found, expected);
  }
}

TEST_F(SearchTest, AFifoNamedLikeAPageDoesNotStallTheWalk) {
  ASSERT_EQ(::mkfifo((root_ / "pages/x.md").c_str(), 0600), 0);
  write("pages/y.md", "found\n");
  auto search = std::async(std::launch::async, [this] { return hits("found"); });
  ASSERT_EQ(search.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(search.get(), (std::vector<std::string>{"pages/y.md [1] found"}));
}

}  // namespace
}  // namespace vorl::core::wiki
