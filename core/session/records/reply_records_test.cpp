// The exact compact JSON of the command replies.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/session/records/reply_records.hpp"

namespace vorl::core::session {
namespace {

// Compares the replies of the command writers with whole literal strings, which pins key order,
// the null for a missing optional and the form of numbers at once. A test fills a record, passes
// it through its writer and compares the full text, so a field added, renamed or moved in a writer
// has to be changed here too. The context figures are checked twice, once as JSON and once as the
// plain result of context_stats_of.
TEST(ReplyRecords, AgentStatusWritesAllNineKeys) {
  EXPECT_EQ(write_agent_status({}),
            R"({"provider":null,"model":null,"api_type":null,"tool_mode":"build","is_streaming":false,"current_operation":"Idle","status":"Ready","context_stats":null,"debug_info":""})");
  AgentStatus s;
  s.provider = "deepseek";
  s.model = "deepseek-chat";
  s.api_type = "deepseek-chat";
  s.tool_mode = "plan";
  s.is_streaming = true;
  s.current_operation = "Tool: bash";
  s.status = "Active";
  s.context_stats = ContextStats{80000, 64000, 125.0f};
  s.debug_info = "step \"1\"";
  EXPECT_EQ(write_agent_status(s),
            R"({"provider":"deepseek","model":"deepseek-chat","api_type":"deepseek-chat","tool_mode":"plan","is_streaming":true,"current_operation":"Tool: bash","status":"Active","context_stats":{"current_tokens":80000,"max_tokens":64000,"percentage":125.0},"debug_info":"step \"1\""})");
}

TEST(ReplyRecords, ContextStatsPercentageIsShortestFloatOrNull) {
  base::json::Writer w;
  // In float arithmetic this is 33.3333358…, whose shortest decimal that reads back as the same
  // float is 33.333336. Written as a double it would carry more digits.
  write_context_stats(w, {1, 3, 1.0f / 3.0f * 100.0f});
  EXPECT_EQ(w.text(), R"({"current_tokens":1,"max_tokens":3,"percentage":33.333336})");
  base::json::Writer n;
  // JSON has no form for NaN, so the writer puts null in its place.
  write_context_stats(n, {0, 0, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(n.text(), R"({"current_tokens":0,"max_tokens":0,"percentage":null})");
}

TEST(ReplyRecords, ContextStatsOfAnEstimateAgainstAWindow) {
  struct Case {
    std::uint64_t current, max;
    float percentage;
  };
  // A window of zero gives 0 percent instead of a division by zero, and a count above the window
  // is not capped: 80000 of 64000 is 125.
  for (const Case& c : std::vector<Case>{{0, 64000, 0.0f},
                                         {0, 0, 0.0f},
                                         {500, 0, 0.0f},
                                         {80000, 64000, 125.0f},
                                         {1, 3, 1.0f / 3.0f * 100.0f}}) {
    // The comparison is exact, so the expected value of the last case is built from the same float
    // steps.
    EXPECT_EQ(context_stats_of(c.current, c.max), (ContextStats{c.current, c.max, c.percentage}))
        << c.current << "/" << c.max;
  }
}

TEST(ReplyRecords, WikiStatsAndFeishuStatus) {
  EXPECT_EQ(wiki_status_to_json({9, 1, 2, 3, 3, 3, 42, true}),
            R"({"total_pages":9,"daily_notes":1,"concepts":2,"sources":3,"pages":3,"raw_files":3,"total_block_ids":42,"needs_compilation":true})");
  EXPECT_EQ(feishu_status_to_json({}),
            R"({"connected":false,"bot_name":null,"bot_open_id":null,"error":null})");
  EXPECT_EQ(feishu_status_to_json({true, "Bot", "ou_1", std::nullopt}),
            R"({"connected":true,"bot_name":"Bot","bot_open_id":"ou_1","error":null})");
}

TEST(ReplyRecords, ModelsConfigReplyIsTheCatalogueWrittenCompactly) {
  config::ModelsConfig catalogue;
  config::ModelConfig m;
  m.id = "m1";
  m.name = "Model One";
  m.base_url = "https://api.example.com/v1";
  m.api_key_env = "EXAMPLE_KEY";
  m.api_type = "openai-completions";
  m.reasoning = true;
  m.input = {"text", "image"};
  // Infinity comes out as null, as NaN does, and the integer 0 becomes a float and prints as 0.0.
  m.cost = {0.7f, 2.5f, std::numeric_limits<float>::infinity(), 0};
  m.context_window = 128000;
  m.max_tokens = 8192;
  // No user agent gives null here, while the provider below has an empty model list, which stays
  // an empty array.
  catalogue.providers["p"] = {std::nullopt, {m}};
  catalogue.providers["q"] = {"agent/1.0", {}};
  EXPECT_EQ(providers_to_json(catalogue),
            R"({"providers":{"p":{"user_agent":null,"models":[{"id":"m1","name":"Model One","base_url":"https://api.example.com/v1","api_key_env":"EXAMPLE_KEY","api_type":"openai-completions","reasoning":true,"vision":false,"input":["text","image"],"cost":{"input":0.7,"output":2.5,"cache_read":null,"cache_write":0.0},"context_window":128000,"max_tokens":8192}]},"q":{"user_agent":"agent/1.0","models":[]}}})");
  // The outer key is written even when there is no provider.
  EXPECT_EQ(providers_to_json({}), R"({"providers":{}})");
}

}  // namespace
}  // namespace vorl::core::session
