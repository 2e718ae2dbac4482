// Line splitting and incremental decoding of event-stream bodies.
#include "llm/providers/sse_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorl::llm::providers {
namespace {

// Drives the line reader, the payload reader and the joiner with small hand-made bodies. feed_all
// plays the part of a stream parser: it feeds a chunk, drains the complete lines, and copies them,
// because a view ends with the next feed. The joiner's cases are given as lines already split, so
// they test joining apart from decoding.
std::vector<std::string> feed_all(SseLineReader& reader, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    reader.feed(chunk);
    while (auto line = reader.next_line()) lines.emplace_back(*line);
  }
  return lines;
}

TEST(SseLineReader, SplitsLinesAcrossChunksAndDropsCarriageReturns) {
  SseLineReader reader;
  // The first chunk ends between a carriage return and its line feed, so no line is ready until
  // the second one arrives. "da" and "ta: b" meet the same way. "tail" has no line feed: it shows
  // up in the transcript but not among the lines.
  auto lines = feed_all(reader, {"data: a\r", "\ndata: [DONE]\r\n\r\nda", "ta: b\n", "tail"});
  EXPECT_EQ(lines, (std::vector<std::string>{"data: a", "data: [DONE]", "", "data: b"}));
  EXPECT_EQ(reader.transcript(), "data: a\r\ndata: [DONE]\r\n\r\ndata: b\ntail");
}

TEST(SseLineReader, KeepsACutCharacterUntilItIsCompleteAndDropsBadBytes) {
  SseLineReader reader;
  auto first = reader.feed("x\xE2\x82");
  EXPECT_EQ(first.text, "x");
  EXPECT_TRUE(first.partial);
  // AC completes the held bytes E2 82, while FF can start no character and is dropped. The "x" of
  // the first feed is still buffered, so the line spans both feeds.
  auto second = reader.feed("\xAC\xFFy\n");
  EXPECT_EQ(second.text, "\xE2\x82\xACy\n");
  EXPECT_EQ(reader.next_line(), std::optional<std::string_view>("x\xE2\x82\xACy"));
}

TEST(SseLineReader, HandsOutManyLinesOfALongBodyInOrder) {
  SseLineReader reader;
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "data: " + std::to_string(i) + "\n";
  std::vector<std::string> chunks;
  // "data: 4321" and its line feed take 11 bytes, more than a 7-byte chunk holds, so such lines
  // are assembled across feeds while the buffer drops old ones.
  for (std::size_t at = 0; at < body.size(); at += 7) chunks.push_back(body.substr(at, 7));
  auto lines = feed_all(reader, chunks);
  ASSERT_EQ(lines.size(), 5000U);
  EXPECT_EQ(lines[4321], "data: 4321");
}

TEST(SseDataPayload, ReadsDataLinesOnly) {
  struct Case {
    const char* line;
    std::optional<std::string_view> payload;
  };
  // One blank goes at most, and a bare "data:" gives an empty payload, which differs from no
  // payload.
  const Case cases[] = {
      {"data: {}", "{}"}, {"data:{}", "{}"}, {"data:  x", " x"}, {"data:", ""},
      {"data", std::nullopt}, {"event: x", std::nullopt}, {": comment", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sse_data_payload(c.line), c.payload) << c.line;
}

TEST(SseDataJoiner, HandsOutEachEventsDataWholeAndOneLinePayloadsAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> payloads;  // "|" after those handed out when the body ends
  };
  const std::vector<Case> cases = {
      {"one line an event", {"data: {\"a\":1}", "", "data: [DONE]"}, {"{\"a\":1}", "[DONE]", "|"}},
      {"an object over two lines", {"data: {\"a\":", "data: 1}", ""}, {"{\"a\":\n1}", "|"}},
      {"a bracket inside a string does not count",
       {"data: {\"t\":\"}\\\"{\",", ": keep-alive", "data:\"u\":2}"},
       {"{\"t\":\"}\\\"{\",\n\"u\":2}", "|"}},
      {"an unclosed payload ends with its event", {"data: {\"a\":", "", "data: {}"}, {"{\"a\":", "{}", "|"}},
      {"or with the body", {"data: {\"a\":", "data: [1"}, {"|", "{\"a\":\n[1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SseDataJoiner joiner;
    std::vector<std::string> got;
    for (const std::string& line : c.lines) {
      if (auto payload = joiner.take(line)) got.emplace_back(payload->text);
    }
    // The mark separates what take returned from what waited for flush.
    got.emplace_back("|");
    if (auto payload = joiner.flush()) got.emplace_back(payload->text);
    EXPECT_EQ(got, c.payloads);
  }
}

}  // namespace
}  // namespace vorl::llm::providers
