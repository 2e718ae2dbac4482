// Where the scanner says the page's parser stands, and the modes it keeps:
// a table of sequences, and the page's own parser run over one corpus.
#include "app/terminal/sequence_scanner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "testing/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::terminal {
namespace {

// Checks the scanner with a table of texts and the state and modes expected after each,
// modes_change with a table of its own, and both against xterm.js run in Node. For that comparison
// the modes kept from each corpus text are turned into a replay, and the page's parser runs over
// the texts and over the replays. The marks must then agree character by character, and the final
// modes text by text. The paths are relative, so the comparison depends on the working directory.
std::string many_params(int count, const std::string& each) {
  std::string text;
  for (int n = 0; n < count; ++n) text += each + ";";
  return text;
}

// Each mode gets a sequence of its own, so the count is not bound by the 32 parameters kept from
// one sequence.
std::string many_modes(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "\x1b[?" + std::to_string(n) + "h";
  return text;
}

TEST(SequenceScanner, KnowsWhetherItStandsInsideASequenceAndTheModesSet) {
  struct Case {
    const char* name;
    std::string text;
    bool between;
    PrivateModes modes;
  };
  // In the parameter rows, 31 ones with their semicolons leave 25 as the 32nd parameter, which is
  // kept; after 32 ones it is the 33rd and is dropped. Empty parameters count as well, so 32 bare
  // semicolons put 1049 past the limit. In "\x1b[?1 h" the space is an intermediate byte, so the
  // final h sets no mode.
  const Case cases[] = {
      {"plain text", "abc\r\n", true, {}},
      {"half a colour", "ab\x1b[3", false, {}},
      {"a whole colour", "ab\x1b[31m", true, {}},
      {"an open title", "\x1b]0;title", false, {}},
      {"a title ended by BEL", "\x1b]0;title\x07", true, {}},
      {"a string ended by ST", "\x1bP1$r\x1b\\", true, {}},
      {"BEL does not end a DCS", "\x1bPq\x07", false, {}},
      {"CAN abandons a sequence", "\x1b[31\x18", true, {}},
      {"SUB abandons a string", "\x1b]0;title\x1a", true, {}},
      {"CAN abandons a mode change", "\x1b[?1049\x18h", true, {}},
      {"the alternate screen and a hidden cursor", "\x1b[?1049h\x1b[?25l", true, {{25, false}, {1049, true}}},
      {"several modes at once, the last word wins", "\x1b[?1;2004h\x1b[?1l", true, {{1, false}, {2004, true}}},
      {"not a private mode", "\x1b[4h\x1b[?1 h\x1b[1?h", true, {}},
      {"line feeds do not end a CSI", "\x1b[1\n2\n3\n", false, {}},
      {"a CSI of a million digits", "\x1b[?" + std::string(1000000, '1'), false, {}},
      {"which then ends", "\x1b[?" + std::string(1000000, '1') + "h", true, {}},
      {"the page keeps 32 parameters", "\x1b[?" + many_params(31, "1") + "25l", true, {{1, false}, {25, false}}},
      {"and drops the rest", "\x1b[?" + many_params(32, "1") + "25l", true, {{1, false}}},
      {"even after empty ones", "\x1b[?" + std::string(32, ';') + "1049h", true, {}},
      {"many modes, only those a cut replays kept", many_modes(5000), true,
       {{1, true}, {6, true}, {7, true}, {9, true}, {25, true}, {45, true}, {47, true}, {66, true}, {1000, true},
        {1002, true}, {1003, true}, {1004, true}, {1005, true}, {1006, true}, {1015, true}, {1016, true},
        {1047, true}, {1049, true}, {2004, true}}},
      {"a capped value names no mode", "\x1b[?99999999999999999999h", true, {}},
      {"a sub parameter", "\x1b[?25:1l", true, {{25, false}}},
      {"8-bit CSI", "\u009b?1049h", true, {{1049, true}}},
      {"8-bit CSI left open", "\u009b31", false, {}},
      {"8-bit OSC ended by 8-bit ST", "\u009d0;title\u009c", true, {}},
      {"8-bit DCS left open", "\u0090q#0;2", false, {}},
      {"a C1 control ends a sequence", "\x1b[31\u0085", true, {}},
      {"a character ends a CSI", "\x1b[31中", true, {}},
      {"but not a title", "\x1b]0;中文", false, {}},
      {"a C2 character is no control", "\x1b]0;\u00a0", false, {}},
  };
  for (const Case& c : cases) {
    // A new scanner for each row, since state and modes carry over from one feed to the next.
    SequenceScanner scanner;
    scanner.feed(c.text);
    EXPECT_EQ(scanner.between_sequences(), c.between) << c.name;
    EXPECT_EQ(scanner.private_modes(), c.modes) << c.name;
  }
}

TEST(SequenceScanner, ModesChangeOnlyWhatDiffersScreensFirst) {
  struct Case {
    const char* name;
    PrivateModes before, after;
    std::string change;
  };
  // An empty `before` stands for a terminal at its defaults, with the cursor shown, so turning 25
  // on and 1049 off changes nothing. The order of the output is that of kKept: 1049 comes before
  // 25 although the row names 25 first.
  const Case cases[] = {
      {"nothing new", {{1049, true}}, {{1049, true}}, ""},
      {"into the alternate screen", {}, {{25, false}, {1049, true}}, "\x1b[?1049h\x1b[?25l"},
      {"out of it again", {{1049, true}}, {{1049, false}}, "\x1b[?1049l"},
      {"back to what a fresh terminal has", {}, {{25, true}, {1049, false}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(modes_change(c.before, c.after), c.change) << c.name;
}

// 'g' where the scanner stands between sequences after a character, '.'
// where inside one; fed byte by byte, as the output's pieces may cut it.
std::string scanner_marks(const std::string& text) {
  SequenceScanner scanner;
  std::string marks;
  for (std::string_view rest = text; !rest.empty();) {
    // Marks are made per character, to line up with the page's. The loop advances by this length,
    // so it relies on decode_char returning at least 1 while text is left.
    const std::size_t length = base::decode_char(rest).length;
    for (const char byte : rest.substr(0, length)) scanner.step(byte);
    marks += scanner.between_sequences() ? 'g' : '.';
    rest.remove_prefix(length);
  }
  return marks;
}

// The page's parser over each text: where it stands after each character
// and the modes it is left in.
std::expected<nlohmann::json, std::string> page_parser(const std::filesystem::path& texts,
                                                        const std::filesystem::path& xterm) {
  auto page = vorl::testing::run_to_end({"node", "terminal/testdata/page_parser_ends.cjs", texts, xterm});
  if (!page) return std::unexpected(page.error());
  // Only a failed run comes back as the error value; output that is not JSON makes parse throw.
  return nlohmann::json::parse(*page);
}

// Each text ends its sequences where the page's parser does, and the modes
// the scanner says it set, replayed on a fresh page, leave that page as the
// text itself leaves it.
TEST(SequenceScanner, EndsEachSequenceAndSetsTheModesThePagesParserDoes) {
  const std::filesystem::path xterm = "../frontend/node_modules/@xterm/xterm/lib/xterm.js";
  const std::filesystem::path corpus = "terminal/testdata/sequence_corpus.json";
  if (!std::filesystem::exists(xterm)) {
    // Under CI a missing parser is a failure, so the comparison cannot drop out unnoticed there;
    // elsewhere the test is skipped. Both macros return from the test.
    if (std::getenv("CI") != nullptr) FAIL() << "no " << xterm << " (npm ci in frontend)";
    GTEST_SKIP() << "no " << xterm;
  }
  const auto texts = nlohmann::json::parse(vorl::testing::read_file(corpus));
  nlohmann::json replays = nlohmann::json::array();
  for (const auto& text : texts) {
    SequenceScanner scanner;
    scanner.feed(text.get<std::string>());
    // Against an empty `before`, a mode left at its default adds nothing, so a replay may be an
    // empty string and still has its place in the list.
    replays.push_back(modes_change({}, scanner.private_modes()));
  }
  // Holds replays.json, which the second parser run reads, so it has to outlive that run.
  const vorl::testing::TempDir scratch;
  const auto replay_list = scratch.write("replays.json", replays.dump());
  const auto page = page_parser(corpus, xterm);
  ASSERT_TRUE(page) << page.error();
  const auto replayed = page_parser(replay_list, xterm);
  ASSERT_TRUE(replayed) << replayed.error();
  // Results are matched to texts by position, so a wrong count must stop the test before the loop
  // indexes past an end.
  ASSERT_EQ(page->size(), texts.size());
  ASSERT_EQ(replayed->size(), texts.size());
  for (std::size_t at = 0; at < texts.size(); ++at) {
    const auto text = texts[at].get<std::string>();
    // The marks come from step, byte by byte, while the replayed modes came from feed on the whole
    // text, so both ways in are compared with the page. The text is printed as JSON, which escapes
    // its control characters.
    EXPECT_EQ(scanner_marks(text), (*page)[at]["marks"].get<std::string>()) << nlohmann::json(text).dump();
    EXPECT_EQ((*replayed)[at]["modes"], (*page)[at]["modes"]) << nlohmann::json(text).dump();
  }
}

}  // namespace
}  // namespace vorl::app::terminal
