// The sanitiser's pairing of tool calls and results, its log lines, and the
// helpers it uses.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <set>

#include "base/log.hpp"
#include "core/session/messages.hpp"

namespace vorl::core::session {
namespace {

using namespace vorl::agent;
using llm::ContentBlock;

// Runs the sanitiser over a table of small conversations and compares whole lists, then watches
// the same function through its log output. The one-line builders here keep each conversation
// readable as a row of calls, results and texts. The log tests hang an in-memory sink on the
// logger that the sanitiser fetches by name and put it back afterwards, as that logger outlives a
// test. The last two tests call the block filter and the id shortener directly.
ContentBlock text(std::string t) { return ContentBlock::Text{std::move(t), std::nullopt}; }
ContentBlock thinking(std::string t) { return ContentBlock::Thinking{std::move(t), std::nullopt}; }
ContentBlock call(std::string id) { return ContentBlock::ToolCall{std::move(id), "read", {}, std::nullopt}; }
// The timestamp is left at its default, here and in the two builders below, so an expected message
// built separately carries the same value as the input.
AgentMessage user(std::string t) { return UserMessageData{{text(std::move(t))}, {}}; }
AgentMessage answer(std::vector<ContentBlock> blocks) { return AssistantMessageData{std::move(blocks), {}, "p", "m"}; }
AgentMessage result(std::string id) { return ToolResultMessageData{std::move(id), "read", {text("ok")}, false, {}}; }

// Every result answers a call on the list and every call has its result.
void expect_paired(const std::vector<AgentMessage>& messages) {
  // Sets ignore order and repeats, which is how the sanitiser pairs ids as well; a result ahead of
  // its call is accepted.
  std::set<std::string> calls;
  std::set<std::string> results;
  for (const AgentMessage& m : messages) {
    if (const auto* r = m.get_if<ToolResultMessageData>()) results.insert(r->tool_call_id);
    if (const auto* a = m.get_if<AssistantMessageData>())
      for (const ContentBlock& b : a->content)
        if (const auto* c = b.get_if<ContentBlock::ToolCall>()) calls.insert(c->id);
  }
  EXPECT_EQ(calls, results);
}

struct SanitizeCase {
  std::string name;
  std::vector<AgentMessage> input;
  std::vector<AgentMessage> expected;
};

// Some rows are best read as pairs. A thinking-only answer stays in the first row, where nothing
// is unpaired, but goes in the row that also holds the orphan Z, because only then does a round
// run. In the row with abc and abcd neither id matches the other, so the call and the result both
// go and only the user message is left.
std::vector<SanitizeCase> cases() {
  return {
      {"no tool traffic stays, even an assistant message without text",
       {user("u"), answer({thinking("p")}), answer({})},
       {user("u"), answer({thinking("p")}), answer({})}},
      {"a consistent list stays, calls-only answer included",
       {user("u"), answer({call("A")}), result("A"), answer({text("done")})},
       {user("u"), answer({call("A")}), result("A"), answer({text("done")})}},
      {"result before its call still pairs", {result("A"), answer({call("A")})}, {result("A"), answer({call("A")})}},
      {"unclosed call leaves the text", {user("u"), answer({text("T"), call("call_12345678abc")})},
       {user("u"), answer({text("T")})}},
      {"answer emptied by the removal goes", {user("u"), answer({call("X")})}, {user("u")}},
      {"orphaned results go, repeats too", {user("u"), result("Z"), answer({text("a")}), result("Z")},
       {user("u"), answer({text("a")})}},
      {"an answered calls-only message and its result stay beside an orphan",
       {user("u"), answer({call("A")}), result("A"), result("Z"), answer({text("end")})},
       {user("u"), answer({call("A")}), result("A"), answer({text("end")})}},
      {"keys compare whole", {answer({call("abc")}), result("abcd"), user("u")}, {user("u")}},
      {"both messages lose an unclosed key",
       {answer({text("1"), call("X")}), answer({text("2"), call("X"), call("A")}), result("A")},
       {answer({text("1")}), answer({text("2"), call("A")}), result("A")}},
      {"a call written as text is no call",
       {answer({text("ToolCall(read: {})"), thinking("call r")}), result("r")},
       {answer({text("ToolCall(read: {})"), thinking("call r")})}},
      {"thinking left alone after the removal goes", {user("u"), answer({thinking("p"), call("X")})}, {user("u")}},
      {"thinking-only answers go once there is something to mend",
       {user("u"), answer({thinking("p")}), result("Z"), answer({text("t")})},
       {user("u"), answer({text("t")})}},
      {"image and tool calls with results are kept in order",
       {answer({ContentBlock::Image{"AA", "image/png", std::nullopt}, call("X"), call("A"), text("t")}), result("A")},
       {answer({ContentBlock::Image{"AA", "image/png", std::nullopt}, call("A"), text("t")}), result("A")}},
  };
}

TEST(SanitizeAgentMessages, Table) {
  for (const SanitizeCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<AgentMessage> out = sanitize_agent_messages(c.input);
    EXPECT_EQ(out, c.expected);
    // Checked apart from the expected list, so a row whose expectation itself leaves an id
    // unpaired fails too.
    expect_paired(out);
  }
}

// Captures what the sanitiser logs. This relies on base::log::get giving the sanitiser the same
// logger that is changed here.
class SanitizeLog : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = base::log::get("vorl_ai_core::session::messages");
    // Holds the latest 64 messages; a test that logs more would lose its oldest lines.
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    // Level and text only: a time stamp would make the lines differ from run to run.
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    // The old level must be read before it is overwritten. Debug level is needed because several
    // of the expected lines are debug messages.
    old_level_ = logger_->level();
    logger_->set_level(spdlog::level::debug);
  }
  void TearDown() override {
    logger_->set_level(old_level_);
    // The logger shares ownership of the sink, so without the erase each finished test would leave
    // its sink attached.
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out = sink_->last_formatted();
    // Each formatted line ends with the line break of the platform, which may be one or two
    // characters; both are stripped so the expected texts need none.
    for (std::string& line : out)
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return out;
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum old_level_ = spdlog::level::info;
};

TEST_F(SanitizeLog, EmptyListLogsNothing) {
  EXPECT_TRUE(sanitize_agent_messages({}).empty());
  EXPECT_TRUE(lines().empty());
}

TEST_F(SanitizeLog, MendingLogsEachStep) {
  // Only the user message survives: the answer is emptied by losing its call, and both results
  // share an id that no call has.
  const std::vector<AgentMessage> input{user("u"), answer({call("call_12345678abc")}), result("orphan_id_9"),
                                        result("orphan_id_9")};
  EXPECT_EQ(sanitize_agent_messages(input).size(), 1u);
  // The repeated orphan shows the two ways of counting: it is one id in the warning and in the
  // closing line, but is skipped twice, once per message. The ids are cut to 8 bytes, so
  // call_12345678abc appears as call_123. The warnings come before the removals because a round
  // logs its findings first.
  const std::vector<std::string> expected{
      "debug [Sanitize] Starting sanitization of 4 messages",
      "info [Sanitize] First pass complete: 1 open tool calls, 1 closed tool calls",
      "debug [Sanitize] Found 1 open tool calls, 1 closed tool calls",
      "warning [Sanitize] Found 1 unclosed tool calls that need removal: [\"call_123\"]",
      "warning [Sanitize] Found 1 orphaned tool results that need removal: [\"orphan_i\"]",
      "debug [Sanitize] Removing trailing assistant message with only tool calls",
      "debug [Sanitize] Skipping orphaned tool result for tool_call_id=orphan_i",
      "debug [Sanitize] Skipping orphaned tool result for tool_call_id=orphan_i",
      "info [Sanitize] Sanitization complete: 4 messages -> 1 messages (removed 1 unclosed tool calls, 1 "
      "orphaned tool results)",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(SanitizeLog, ConsistentListReturnsEarly) {
  (void)sanitize_agent_messages(std::vector<AgentMessage>{answer({call("A")}), result("A")});
  // The list stops at the early return: there is no warning and no closing line, as no round was
  // run.
  const std::vector<std::string> expected{
      "debug [Sanitize] Starting sanitization of 2 messages",
      "info [Sanitize] First pass complete: 1 open tool calls, 1 closed tool calls",
      "debug [Sanitize] Found 1 open tool calls, 1 closed tool calls",
      "info [Sanitize] No incomplete tool calls, returning 2 messages directly",
  };
  EXPECT_EQ(lines(), expected);
}

// The id is 5 bytes long, so it is not cut and the test sees escaping alone: the quote and the
// backslash each gain a backslash inside the quoted form.
TEST_F(SanitizeLog, ShortIdsInListsAreQuotedAndEscaped) {
  (void)sanitize_agent_messages(std::vector<AgentMessage>{result("a\"b\\c")});
  const auto all = lines();
  EXPECT_NE(std::find(all.begin(), all.end(),
                      "warning [Sanitize] Found 1 orphaned tool results that need removal: [\"a\\\"b\\\\c\"]"),
            all.end());
}

TEST(NextKeptContentBlock, SkipsListedCallsOnly) {
  const std::vector<ContentBlock> blocks{text("t"), call("c1"), call("c2"), thinking("p")};
  // Drains the blocks through one span, as strip_calls does, and checks that the span ends up
  // empty.
  auto kept = [&](std::vector<std::string> ids) {
    std::vector<ContentBlock> out;
    std::span<const ContentBlock> rest(blocks);
    while (auto b = next_kept_content_block(rest, ids)) out.push_back(*b);
    EXPECT_TRUE(rest.empty());
    return out;
  };
  EXPECT_EQ(kept({"c1"}), (std::vector<ContentBlock>{text("t"), call("c2"), thinking("p")}));
  // Ids compare by exact bytes, so a capital letter is enough for the call to be kept.
  EXPECT_EQ(kept({"C1"}), blocks);
  EXPECT_EQ(kept({}), blocks);
  EXPECT_EQ(kept({"c1", "c2"}), (std::vector<ContentBlock>{text("t"), thinking("p")}));
}

TEST(CollectShortIds, CutsAtEightBytesOnACharacterBoundary) {
  // The fourth id is one byte followed by four characters of two bytes, 9 bytes in all. A cut at 8
  // would split the last character, so the result stops at 7 bytes. The last id has exactly 8
  // bytes and stays whole.
  const std::vector<std::string> ids{"call_12345678abc", "abc", "", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "12345678"};
  const std::vector<std::string_view> expected{"call_123", "abc", "", "a\xC3\xA9\xC3\xA9\xC3\xA9", "12345678"};
  EXPECT_EQ(collect_short_ids(ids), expected);
}

}  // namespace
}  // namespace vorl::core::session
