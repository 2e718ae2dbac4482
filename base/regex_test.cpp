// Tests of the regular-expression wrapper: syntax rules, captures, iteration,
// replacement, limits and shared use from several threads.
#include "base/regex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vorl::base {
namespace {

Regex compiled(std::string_view pattern, RegexLimits limits = {}) {
  auto re = Regex::compile(pattern, limits);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error().message);
  return std::move(*re);
}

std::vector<RegexSpan> spans_of(const Regex& re, std::string_view text) {
  auto all = re.find_all(text);
  EXPECT_TRUE(all.has_value());
  std::vector<RegexSpan> spans;
  // Group 0 is set in every match, so the span can be taken without a check.
  for (const auto& m : *all) spans.push_back(*m.span());
  return spans;
}

TEST(Regex, CompileErrorCarriesMessageAndOffset) {
  auto re = Regex::compile("ab(c");
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().kind, RegexError::Kind::Compile);
  EXPECT_EQ(re.error().message, "missing closing parenthesis");
  // The parenthesis is only known to be missing at the end of the pattern, hence its length.
  EXPECT_EQ(re.error().offset, 4u);
  auto bad_utf8 = Regex::compile("a\xFF");
  ASSERT_FALSE(bad_utf8.has_value());
  EXPECT_EQ(bad_utf8.error().kind, RegexError::Kind::Compile);
}

TEST(Regex, CapturesByNumberAndName) {
  const Regex re = compiled(R"((?<year>\d{4})-(\d\d)(?:-(?<day>\d\d))?)");
  EXPECT_EQ(re.capture_count(), 3u);
  // The (?:...) group takes no number, so year is 1, the month 2 and day 3.
  EXPECT_EQ(re.group_index("day"), 3u);
  EXPECT_EQ(re.group_index("nope"), std::nullopt);
  auto m = re.find("on 2025-03 we");
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(m->has_value());
  const RegexMatch& match = **m;
  EXPECT_EQ(match[0], "2025-03");
  // "on " takes bytes 0 to 2 and the match is seven bytes long; the end is exclusive.
  EXPECT_EQ(match.span(0), (RegexSpan{3, 10}));
  EXPECT_EQ(match.named("year"), "2025");
  EXPECT_EQ(match[2], "03");
  // A group that did not take part reads empty but is told apart from "".
  EXPECT_EQ(match[3], "");
  EXPECT_EQ(match.group(3), std::nullopt);
  EXPECT_EQ(match.named("day"), std::nullopt);
  EXPECT_EQ(match.group(9), std::nullopt);
}

TEST(Regex, FindFromOffsetAndWholeMatch) {
  const Regex re = compiled("a.c");
  auto later = re.find("abc axc", 1);
  // Starting at byte 1 passes over the match at 0 and finds the next one at 4.
  ASSERT_TRUE(later.has_value() && later->has_value());
  EXPECT_EQ((**later).span(), (RegexSpan{4, 7}));
  // A start beyond the text, here 4 in three bytes, is no match rather than an error.
  EXPECT_EQ(*re.find("abc", 4), std::nullopt);
  EXPECT_EQ(re.find_span("abc axc", 1), (RegexSpan{4, 7}));
  EXPECT_EQ(re.find_span("abc axc", 5), std::nullopt);
  EXPECT_EQ(compiled("(a)(b)(c)").find_span("xabc", 0), (RegexSpan{1, 4}));  // groups need no room
  EXPECT_TRUE(re.match("abc")->has_value());
  // find would succeed on this text and the next; match must cover the text from first byte to
  // last.
  EXPECT_FALSE(re.match("abcd")->has_value());
  EXPECT_FALSE(re.match("xabc")->has_value());
  EXPECT_EQ(re.is_match("zzz"), false);
}

TEST(Regex, SyntaxRules) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // is_match looks anywhere in the text, so a case is tied to a position only by its own anchors.
  // Case folding maps one character to one: é matches É, but ß does not match the two letters SS.
  const std::vector<Case> cases = {
      {"a.b", "a\nb", false},  // . stops at a line feed
      {"a.b", "a\rb", true},
      {"a$", "a\n", false},  // $ is the very end without (?m)
      {"(?m)a$", "a\nb", true},
      {"(?m)^b", "a\nb", true},
      {"^b", "a\nb", false},
      {R"(x\sy)", "x\xE3\x80\x80y", true},  // \s is Unicode white space
      {R"(x\sy)", "x\ny", true},
      {R"(^\w+$)", "caf\xC3\xA9", true},
      {R"(\bnaïve\b)", "a naïve b", true},
      {R"(\bé)", "xé", false},
      {"[^)]+z", "a\nz", true},  // negated classes cross lines
      {"(?i)straße", "STRASSE", false},
      {"(?i)é", "É", true},
      {R"(\{#(b-[a-zA-Z0-9]+)\})", "text {#b-abc123}", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compiled(c.pattern).is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, InvalidUtf8InTextNeverMatchesButDoesNotFail) {
  const Regex any = compiled(".");
  // A lone FF and a C3 cut off from its second byte are both invalid, so the dot finds only the a
  // between them, at byte 1.
  EXPECT_EQ(spans_of(any,
                     "\xFF"
                     "a\xC3"),
            (std::vector<RegexSpan>{{1, 2}}));
  // Offsets count the invalid bytes as well: the two-byte fragment puts b at 2.
  EXPECT_EQ(compiled("b")
                .find("\xE2\x82"
                      "b")
                .value()
                ->span(),
            (RegexSpan{2, 3}));
}

TEST(Regex, FindAllIsLeftToRightWithoutOverlap) {
  struct Case {
    std::string pattern;
    std::string text;
    std::vector<RegexSpan> spans;
  };
  // The (?m)^ case relies on the compile option that accepts a line start after the final line
  // feed: the text has four bytes, and the last match is the empty one at 4.
  const std::vector<Case> cases = {
      {"aa", "aaaaa", {{0, 2}, {2, 4}}},
      {R"(\d+)", "a1b22c333", {{1, 2}, {3, 5}, {6, 9}}},
      {"a*", "baa", {{0, 0}, {1, 3}, {3, 3}}},
      {"", "é!", {{0, 0}, {2, 2}, {3, 3}}},  // empty matches step whole characters
      {"x*", "", {{0, 0}}},
      {"a|ab", "abab", {{0, 1}, {2, 3}}},  // leftmost-first, not longest
      {"(?m)^", "a\nb\n", {{0, 0}, {2, 2}, {4, 4}}},
      {"z", "abc", {}},
  };
  for (const auto& c : cases) {
    const Regex re = compiled(c.pattern);
    EXPECT_EQ(spans_of(re, c.text), c.spans) << c.pattern;
    std::vector<RegexSpan> visited;
    // Both calls go through the same walk, so they must agree on every case, empty matches
    // included.
    EXPECT_TRUE(re.for_each_match(c.text, [&](RegexSpan s) {
                    visited.push_back(s);
                    return true;
                  }).has_value());
    EXPECT_EQ(visited, c.spans) << c.pattern;
  }
  std::size_t seen = 0;
  // True for the first match and false for the second, so the remaining two are never visited.
  const auto stop_second = [&](RegexSpan) { return ++seen < 2; };
  EXPECT_TRUE(compiled("a").for_each_match("aaaa", stop_second).has_value());
  EXPECT_EQ(seen, 2u);  // stopped when asked
}

TEST(Regex, ReplaceWithGroupReferences) {
  // The final .* ends at the line feed, which is why "body" survives. The replacement needs the
  // braces in ${1}, as the digits of the date would otherwise be read as part of the group number.
  const Regex stamp = compiled(R"((\*\*Last updated:\*\* ).*)");
  EXPECT_EQ(stamp.replace("# T\n**Last updated:** 2024-01-01\nbody", "${1}2025-03-04"),
            "# T\n**Last updated:** 2025-03-04\nbody");

  const Regex pair = compiled(R"((?<key>\w+)=(\w+)(!)?)");
  EXPECT_EQ(pair.replace("a=1 b=2", "$2:$key"), "1:a b=2");
  // $$$3 reads as a dollar sign followed by group 3, which is unset for a=1 and "!" for b=2.
  EXPECT_EQ(pair.replace_all("a=1 b=2!", "[${key}$$$3]"), "[a$] [b$!]");
  EXPECT_EQ(pair.replace_all("none here", "x"), "none here");
  // A result longer than the first buffer guess.
  EXPECT_EQ(compiled("x").replace_all("xxxx", std::string(100, 'y')), std::string(400, 'y'));
}

TEST(Regex, BadReplacementIsAnError) {
  const Regex re = compiled("(a)");
  // The number is the byte offset reported for the error. For most cases the engine supplies it;
  // for the bad UTF-8 it is the length of the valid part before it, here 1.
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"${1", 3}, {"$9", 2}, {"$nope", 5}, {"x\xFF", 1}, {"ab$", 3}};
  for (const auto& [replacement, offset] : cases) {
    auto r = re.replace_all("aaa", replacement);
    ASSERT_FALSE(r.has_value()) << replacement;
    EXPECT_EQ(r.error().kind, RegexError::Kind::Replacement) << replacement;
    EXPECT_EQ(r.error().offset, offset) << replacement;
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_EQ(re.replace("aaa", "$").error().message, "invalid replacement string");
}

TEST(Regex, LimitHitIsAnErrorNotNoMatch) {
  // Nested repetition that backtracks exponentially when the end fails.
  const Regex re = compiled(R"((a+)+$)");
  std::string text(64, 'a');
  text.push_back('!');  // not string(64, 'a') + "!": gcc 12 warns falsely on that
  const auto started = std::chrono::steady_clock::now();
  auto found = re.find(text);
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(found.error().is_limit());
  EXPECT_EQ(found.error().kind, RegexError::Kind::MatchLimit);
  // find_all and for_each_match reach the limit through the scan, replace_all through the
  // substitution, so each error path is covered.
  EXPECT_FALSE(re.find_all(text).has_value());
  EXPECT_FALSE(re.for_each_match(text, [](RegexSpan) { return true; }).has_value());
  EXPECT_FALSE(re.replace_all(text, "x").has_value());
  EXPECT_FALSE(re.match(text).has_value());
  // One time bound for all five searches above together.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // A tight limit stops even a plain search over a large text.
  const Regex tight = compiled(R"(\w+\d)", RegexLimits{.match_limit = 1000});
  // \w+ takes in all the letters, then gives them back one at a time in search of a digit that is
  // not there.
  auto limited = tight.find(std::string(100'000, 'a'));
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().kind, RegexError::Kind::MatchLimit);
  // Hitting a limit leaves nothing behind: the same Regex works again on a short text.
  EXPECT_EQ(tight.find("a1").value()->span(), (RegexSpan{0, 2}));
}

TEST(Regex, LongTextWithinLimitsMatches) {
  // Group repetition over a long line must not run out of stack.
  const Regex re = compiled(R"((?:ab|cd)+$)");
  std::string text;
  // Makes 100,000 bytes, and each of the 50,000 rounds of the group may leave a point to backtrack
  // to.
  for (int i = 0; i < 50'000; ++i) text += i % 2 ? "ab" : "cd";
  auto found = re.find(text);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->value().span(), (RegexSpan{0, text.size()}));
}

TEST(Regex, OnePatternSharedByThreads) {
  const Regex re = compiled(R"((\w+)@(\w+))");
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "user" + std::to_string(i) + "@host" + std::to_string(i) + " ";
  const auto expected = spans_of(re, text);
  ASSERT_EQ(expected.size(), 200u);
  std::vector<std::jthread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < 8; ++t) {
    // The copy shares the compiled code with the original, so all eight threads search through one
    // pattern.
    threads.emplace_back([&, copy = re] {
      for (int round = 0; round < 50; ++round) {
        auto all = copy.find_all(text);
        // The size is checked before index 199 is used. Group 2 of the last match is its host
        // part.
        if (!all || all->size() != expected.size() || (*all)[199][2] != "host199") ++failures;
      }
    });
  }
  // Destroying a jthread joins it, so the count is final when it is read.
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vorl::base
