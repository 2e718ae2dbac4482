// Compaction's decisions without a session manager: the cut point, the
// threshold from the user's settings, the summary (a failed request changes
// nothing) and the records handed to the tree change.
#include "core/session/summaries/compaction_plan.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "core/session/summaries/summary_test_entries.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::core::session {
namespace {

using namespace test_entries;
using testing::Reply;

// Entries named by kind and weight: "u" a user message, "a" an assistant
// message, "c" a compaction summary, "l" a label; the number after the
// letter is its estimate.
struct Path {
  std::vector<SessionEntry> entries;
  // Keyed by entry id, so the estimate depends on the name given in the test and not on the
  // entry's text.
  std::map<std::string, std::uint64_t> weights;

  explicit Path(std::initializer_list<std::string_view> items) {
    for (auto item : items) {
      // The position makes ids unique when an item repeats: "u1", "a1", "u1" become "u1#0",
      // "a1#1", "u1#2". Without it, looking up an entry by id would be ambiguous.
      const std::string id = std::string(item) + "#" + std::to_string(entries.size());
      // Everything after the first letter must start with a number, as std::stoull throws
      // otherwise.
      weights[id] = std::stoull(std::string(item.substr(1)));
      if (item[0] == 'u')
        entries.push_back(user(id, "q"));
      else if (item[0] == 'a')
        entries.push_back(assistant(id, "r"));
      else if (item[0] == 'c')
        entries.push_back(compaction(id, "s"));
      else
        entries.push_back(label(id));
    }
  }
  // The returned function holds a pointer to this Path, so it must not outlive it. An entry that
  // was not built by this Path makes `at` throw instead of counting as 0.
  [[nodiscard]] EntryTokenEstimate estimate() const {
    return [this](const SessionEntry& e) { return weights.at(e.id()); };
  }
};

// Each row gives a path, the tokens to keep and the expected index of the first kept entry, with
// nullopt for no cut.
TEST(CompactionPlanTest, CutPointKeepsTheRecentPartFromAUserMessage) {
  struct Case {
    const char* name;
    Path path;
    std::uint64_t keep;
    std::optional<std::size_t> cut;
  };
  // In the row where the search starts at the entry that reached keep, a30000 at index 5 gives
  // position 6, and the walk back passes it to stop at the user message at index 4. With keep 150
  // and six entries of 100, the sum reaches 200 at index 4, itself a user message, so the cut is
  // 4. The row with labels never reaches keep, starts from the end and passes indexes 5, 4 and 3
  // before stopping at 2.
  const Case cases[] = {
      {"three entries never", Path{"u9", "a9", "u99999"}, 20000, std::nullopt},
      {"all below keep: last user message", Path{"u1", "a1", "u1", "a1"}, 20000, 2},
      {"only user message is the first", Path{"u1", "a1", "a1", "a1"}, 20000, std::nullopt},
      {"no user message: cut at the search position", Path{"a1", "a1", "a1", "a1"}, 20000, 4},
      {"last entry alone reaches keep", Path{"u1", "a1", "a1", "u30000"}, 20000, 3},
      {"search starts at the entry that reached keep", Path{"u1", "a1", "u1", "a1", "u1", "a30000"},
       20000, 4},
      {"keep reached too early", Path{"u1", "a1", "a25000", "u1", "a1", "a1"}, 20000, std::nullopt},
      {"a smaller keep from the settings", Path{"u100", "a100", "u100", "a100", "u100", "a100"}, 150,
       4},
      {"skips non-user entries backwards", Path{"u1", "a1", "u1", "l1", "a1", "l1"}, 20000, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_cut_point({128000, c.keep}, c.path.entries, c.path.estimate()), c.cut) << c.name;
  }
}

TEST(CompactionPlanTest, ThresholdInSinglePrecisionClamped) {
  EXPECT_EQ(compaction_threshold(128000, 0.8F), 102400u);
  // This row depends on single precision: 0.755F is slightly below 0.755, and the float product
  // rounds to 755. The same product in double precision would stay just under it and truncate to
  // 754.
  EXPECT_EQ(compaction_threshold(1000, 0.755F), 755u);
  EXPECT_EQ(compaction_threshold(0, 0.8F), 0u);
  EXPECT_EQ(compaction_threshold(1000, -1.0F), 0u);
  EXPECT_EQ(compaction_threshold(1000, std::nanf("")), 0u);
  // Twice the maximum is about 2^65 as a float, beyond the integer's range, so the clamp must
  // answer instead of the conversion.
  EXPECT_EQ(compaction_threshold(std::numeric_limits<std::uint64_t>::max(), 2.0F),
            std::numeric_limits<std::uint64_t>::max());
}

// Runs the whole decision, so each row passes through the settings, the threshold, the cut and the
// gain check in that order.
TEST(CompactionPlanTest, PlanFollowsTheUsersSettings) {
  const config::CompactionSettings defaults;
  struct Case {
    const char* name;
    Path path;
    std::uint64_t window;
    config::CompactionSettings settings;
    bool force;
    // Holds the cut index when a plan is expected, and otherwise the reason for skipping.
    std::expected<std::size_t, CompactionSkip> cut;
  };
  // The first row sums to 82400 + 10000 + 10000 = 102400, exactly 0.8 of 128000, and is skipped;
  // one more token lets the second through. With ratio 0.5 and window 1000, the third row's 501
  // tokens just pass 500. In the row with only the summary before the cut, the tail reaches 20000
  // at index 3 and the nearest user message before it is index 1, so 900 tokens would be replaced
  // by an expected 900; forcing the same path still cuts at 1.
  const Case cases[] = {
      {"default: at the threshold", Path{"u82400", "a0", "u0", "a10000", "u10000", "a0"}, 128000, defaults, false,
       std::unexpected(CompactionSkip::BelowThreshold)},
      {"default: one token above", Path{"u82401", "a0", "u0", "a10000", "u10000", "a0"}, 128000,
       defaults, false, 2},
      {"user's threshold ratio", Path{"u300", "a201", "u0", "a0"}, 1000, {true, 0.5F, 20000}, false, 2},
      {"user's keep_recent_tokens", Path{"u100", "a100", "u100", "a100", "u100", "a100"}, 1000,
       {true, 0.5F, 150}, false, 4},
      {"switched off: automatic does nothing", Path{"u9000", "a9000", "u9000", "a9000"}, 1000,
       {false, 0.5F, 20000}, false, std::unexpected(CompactionSkip::Disabled)},
      {"switched off: forced still runs", Path{"u1", "a1", "u1", "a1"}, 1000, {false, 0.5F, 20000},
       true, 2},
      {"forced below threshold", Path{"u1", "a1", "u1", "a1"}, 128000, defaults, true, 2},
      {"forced with three entries", Path{"u1", "a1", "u1"}, 128000, defaults, true,
       std::unexpected(CompactionSkip::NoCutPoint)},
      // After a compaction the summary c heads the path; large results after
      // the next user message keep the context above the threshold.
      {"only the last summary before the cut", Path{"c900", "u5", "a30000", "a30000", "u5", "a5"},
       1000, {true, 0.5F, 20000}, false, std::unexpected(CompactionSkip::NoGain)},
      {"no more than the last summary took", Path{"c900", "u0", "a0", "u5", "a30000", "a30000"},
       1000, {true, 0.5F, 20000}, false, std::unexpected(CompactionSkip::NoGain)},
      {"more than the last summary took", Path{"c900", "u1", "a0", "u5", "a30000", "a30000"}, 1000,
       {true, 0.5F, 20000}, false, 3},
      {"no gain, but forced", Path{"c900", "u5", "a30000", "a30000", "u5", "a5"}, 1000,
       {true, 0.5F, 20000}, true, 1},
  };
  for (const Case& c : cases) {
    const CompactionCheck check =
        plan_compaction(c.path.entries, c.window, c.settings, c.force, c.path.estimate());
    // An assertion, because the lines below read the error or the plan and need both sides to
    // agree on which one is there.
    ASSERT_EQ(check.outcome.has_value(), c.cut.has_value()) << c.name;
    if (!c.cut) {
      EXPECT_EQ(check.outcome.error(), c.cut.error()) << c.name;
      continue;
    }
    EXPECT_EQ(check.outcome->cut, *c.cut) << c.name;
    // Indexing is valid since no row here cuts at the end of its path; that case has its own test
    // below.
    EXPECT_EQ(check.outcome->first_kept_entry_id, c.path.entries[*c.cut].id()) << c.name;
    EXPECT_EQ(check.outcome->tokens_before, check.tokens_before) << c.name;
  }
}

// Four assistant entries of 9 never reach the default keep, and there is no user message to move
// back to, so the cut equals the path's size. The missing first kept id must then carry through to
// the prepared entry.
TEST(CompactionPlanTest, NothingKeptWhenTheCutIsTheEnd) {
  const Path path{"a9", "a9", "a9", "a9"};
  const auto check = plan_compaction(path.entries, 10, {}, true, path.estimate());
  ASSERT_TRUE(check.outcome);
  EXPECT_EQ(check.outcome->cut, 4u);
  EXPECT_EQ(check.outcome->first_kept_entry_id, std::nullopt);
  auto prepared = prepare_compaction(*check.outcome, {"S", ""});
  EXPECT_EQ(prepared.entry.first_kept_entry_id, std::nullopt);
}

class CompactionSummaryTest : public ::testing::Test {
 protected:
  llm::Model model() const {
    llm::Model m;
    m.id = "m";
    m.api = llm::Api::OpenAiCompletions;
    // Points the model at the local fake server, so the request code runs in full without leaving
    // the machine.
    m.base_url = server_.url();
    return m;
  }
  // The reply is queued before the call, as the request is made inside summarize_for_compaction
  // and needs its answer waiting.
  std::expected<MemoryTextParts, CoreError> summarize(Reply reply) {
    server_.enqueue(std::move(reply));
    return summarize_for_compaction(entries_, model(), std::string("k"), base::CancelToken());
  }
  // Wraps the text as choices[0].message.content, the shape of an OpenAI chat completion, to match
  // the API set in `model`.
  static Reply chat(int status, const std::string& text) {
    llm::JsonValue message = {{"content", text}};
    llm::JsonValue choice = {{"message", message}};
    llm::JsonValue body = {{"choices", llm::JsonValue::array({choice})}};
    return Reply::text(status, body.dump(), "application/json");
  }

  testing::FakeHttpServer server_;
  // The texts matter: the test looks for "hello" and "hi" in the body of the request.
  std::vector<SessionEntry> entries_ = {user("u", "hello"), assistant("a", "hi")};
};

TEST_F(CompactionSummaryTest, SplitsTheReplyOrFails) {
  auto parts = summarize(chat(200, "Short summary.\n---\n## Project Knowledge\n- C++"));
  ASSERT_TRUE(parts) << parts.error().to_string();
  EXPECT_EQ(*parts, (MemoryTextParts{"Short summary.", "## Project Knowledge\n- C++"}));
  // The doubled backslashes are deliberate: newlines inside a JSON string are sent as a backslash
  // and an n, so the body holds those two characters.
  EXPECT_NE(server_.requests().back().body.find("User: hello\\n\\nAssistant: hi"), std::string::npos);

  auto refused = summarize(chat(500, "ignored"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreErrorKind::Network);

  // The reply repeats the part headings; both must be gone from the result, while the "### Facts"
  // heading inside the memory stays.
  auto echoed = summarize(chat(200, "## PART 1: Context Summary\nThey met.\n---\n## PART 2: Long-term Memory\n### Facts\n- C++"));
  ASSERT_TRUE(echoed) << echoed.error().to_string();
  EXPECT_EQ(*echoed, (MemoryTextParts{"They met.", "### Facts\n- C++"}));

  // A summary-less reply would drop the entries without a trace.
  for (const char* all_memory : {"## PART 1: Context Summary\nstuff", "## Goal\nstuff"}) {
    auto refused_reply = summarize(chat(200, all_memory));
    ASSERT_FALSE(refused_reply) << all_memory;
    EXPECT_EQ(refused_reply.error().to_string(), "Session error: Summary reply holds no context summary");
  }

  // Nothing is queued on the server here, because without a model the function returns before any
  // request.
  auto none = summarize_for_compaction(entries_, std::nullopt, std::string("k"), base::CancelToken());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), CoreErrorKind::Configuration);
}

// Checks that the plan's figures and both halves of the reply land in the right record, then that
// the later figures follow from the message list.
TEST(CompactionRecordsTest, PreparedEntryAndFigures) {
  const CompactionPlan plan{.tokens_before = 40, .threshold = 30, .cut = 2,
                            .first_kept_entry_id = "l"};
  auto prepared = prepare_compaction(plan, {"the summary", "## memory"});
  CompactionResult& result = prepared.result;
  EXPECT_EQ(result.entries_removed, 2u);
  EXPECT_EQ(result.long_term_memory, "## memory");
  EXPECT_EQ(result.summary, "the summary");

  const CompactionEntry& entry = prepared.entry;
  EXPECT_EQ(result.compaction_entry_id, entry.id);
  // The text form of a UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(entry.id.size(), 36u);
  EXPECT_EQ(entry.summary, "the summary");
  EXPECT_EQ(entry.first_kept_entry_id, "l");
  EXPECT_EQ(entry.tokens_before, 40u);
  // The parent must still be unset at this stage, as place_compaction_entry decides it from the
  // tree.
  EXPECT_FALSE(entry.parent_id || entry.tokens_after || entry.details || entry.from_extension);

  // The figures are measured on the list the agent gets; the saving is never negative.
  const std::vector<llm::Message> messages(3);
  // With 40 tokens before, 55 after would be a saving of -15 and must read 0, while 15 after gives
  // 25. The second round also shows that a result can be filled again.
  for (const std::uint64_t after : {55u, 15u}) {
    std::size_t measured = 0;
    set_compacted_messages(result, messages, [&](std::span<const llm::Message> m) {
      // Records the length the estimator sees: 3 shows that it was given the stored list and not
      // the moved-from argument.
      measured = m.size();
      return after;
    });
    EXPECT_EQ(measured, 3u);
    EXPECT_EQ(result.messages.size(), 3u);
    EXPECT_EQ(result.tokens_after, after);
    EXPECT_EQ(result.tokens_saved, after > 40 ? 0u : 40 - after);
  }
}

}  // namespace
}  // namespace vorl::core::session
