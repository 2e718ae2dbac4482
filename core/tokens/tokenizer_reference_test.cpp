// Our cl100k_base counts against the tiktoken npm package under node, chunk
// by chunk, on a megabyte of mixed text. Where CI is set a missing node or
// package fails the test; elsewhere it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/tokens/internal/tiktoken_reference_for_tests.hpp"
#include "core/tokens/tokenizer.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tokens {
namespace {

namespace ref = tiktoken_reference;

// Characters where engines' ideas of letters and white space may part.
std::vector<std::string> border_cases() {
  return {
      "x\xE1\xA0\x8Ey",          " \xE1\xA0\x8E" "abc",   "\xE1\xA0\x8E's",  // U+180E
      "a\xC2\x85" "b",           " \xC2\xA0 x",
      "\xE3\x80\x80" "a",        "a\xE2\x80\xA8\xE2\x80\xA9" "b",
      "\xE1\x9A\x80x",           "\xE2\x80\xAFx\xE2\x81\x9Fy",  "\xE2\x80\x8B" "a",
      "\xEF\xBB\xBF" "a",        "\xC2\xAD" "a",           "x\x0B\x0Cy",
      "\x1C\x1D\x1E\x1F" "a",    "\xC5\xBF's \xE2\x84\xAA" "'S",  "I'M 'RE 'Ve 'lL",
      "\xD9\xA0\xD9\xA1\xD9\xA2\xD9\xA3",  // Arabic-Indic digits
      "\xE2\x85\xA0\xE2\x85\xA1\xE2\x85\xA2",  // Roman numerals (letter numbers)
      "\xC2\xB2\xC2\xB3\xC2\xBD",  // superscripts and fractions
      "a\xCC\x81\xCC\x82\xCC\x83" "b",  // combining marks
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",
      "   \n\n   \r\n\t \n",       "\r\r\r",  "\n \n \n ",
  };
}

TEST(TokenizerReference, CountsEqualTiktokenOnMixedCorpus) {
  if (!ref::reference_available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "node or the tiktoken package is missing";
    GTEST_SKIP() << "node or the tiktoken package is missing";
  }
  std::vector<std::string> chunks = border_cases();
  const std::size_t borders = chunks.size();
  for (auto& chunk : ref::make_corpus(1 << 20)) chunks.push_back(std::move(chunk));
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk.size();
  ASSERT_GE(bytes, std::size_t{1} << 20);

  const vorl::testing::TempDir dir;
  std::string error;
  const auto reference = ref::run_reference(chunks, dir.path() / "corpus.txt", 0, error);
  ASSERT_TRUE(reference.has_value()) << error;

  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < chunks.size() && mismatches < 10; ++i) {
    const std::uint64_t ours = count_tokens(chunks[i]);
    if (ours == reference->counts[i]) continue;
    ++mismatches;
    ADD_FAILURE() << (i < borders ? "border case " : "corpus chunk ") << i << ": ours " << ours
                  << ", tiktoken " << reference->counts[i] << "\n"
                  << chunks[i].substr(0, 300);
  }
}

}  // namespace
}  // namespace vorl::core::tokens
