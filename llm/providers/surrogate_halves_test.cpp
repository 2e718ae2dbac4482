// Lone UTF-16 halves in the pieces of a streamed text: joined across pieces
// or replaced.
#include "llm/providers/surrogate_halves.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/json/reader.hpp"

namespace vorl::llm::providers {
namespace {

// The delta texts of `literals` (JSON string literals, one per delta) as the
// stream readers hand them on: read as pieces, then joined.
std::string joined(const std::vector<std::string>& literals) {
  HalvesJoiner halves;
  std::string out;
  for (const std::string& literal : literals) {
    base::json::Reader reader(literal, {.lone_halves = true});
    auto text = reader.read_piece();
    EXPECT_TRUE(text) << literal << ": " << (text ? "" : text.error().to_string());
    if (text) out += halves.take(*text);
  }
  return out + halves.flush();
}

const std::string kGrin = "\xF0\x9F\x98\x80";       // U+1F600, \ud83d\ude00
const std::string kReplacement = "\xEF\xBF\xBD";   // U+FFFD
const std::string kNoncharacter = "\xEF\xB7\x90";  // U+FDD0
const std::string kHangul = "\xED\x95\x9C";       // U+D55C, whose first byte a kept half shares

TEST(SurrogateHalves, JoinAcrossDeltasOrBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::vector<std::string> literals;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a pair cut between deltas", {R"("a \ud83d")", R"("\ude00 b")"}, "a " + kGrin + " b"},
      {"upper-case hex", {R"("\uD83D")", R"("\uDE00")"}, kGrin},
      {"the low half alone in its delta", {R"("x\ud83d")", R"("\ude00")", R"("y")"}, "x" + kGrin + "y"},
      {"an empty delta between the halves", {R"("\ud83d")", R"("")", R"("\ude00")"}, kGrin},
      {"a pair within one delta stays", {R"("\ud83d\ude00")"}, kGrin},
      {"a high half before other text", {R"("\ud83dz")"}, kReplacement + "z"},
      {"a high half followed by a delta without the low", {R"("\ud83d")", R"("z")"}, kReplacement + "z"},
      {"a low half that begins the reply", {R"("\ude00z")"}, kReplacement + "z"},
      {"a low half inside a delta", {R"("z\ude00")"}, "z" + kReplacement},
      {"two high halves", {R"("\ud83d\ud83d")", R"("\ude00")"}, kReplacement + kGrin},
      {"a high half that ends the reply", {R"("z\ud83d")"}, "z" + kReplacement},
      {"an escaped backslash before u", {R"("\\ud83d")"}, "\\ud83d"},
      {"a noncharacter, escaped", {R"("\ufdd0d83d")"}, kNoncharacter + "d83d"},
      {"a noncharacter, raw", {"\"" + kNoncharacter + "de00\"", R"("\ud83d")", "\"" + kNoncharacter + "\""},
       kNoncharacter + "de00" + kReplacement + kNoncharacter},
      {"a Hangul syllable on either side", {"\"" + kHangul + "\\ud83d\"", "\"\\ude00" + kHangul + "\""},
       kHangul + kGrin + kHangul},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(c.literals), c.text) << c.name;
}

}  // namespace
}  // namespace vorl::llm::providers
