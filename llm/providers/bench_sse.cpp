// Chat-completions reply parsing from memory, beside a bare nlohmann::json::parse
// of the same payloads: events per second, ns per byte, and how the cost grows
// with the length of the reply and with the choices of a chunk that do not fit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "llm/providers/chat_stream_parser.hpp"
#include "testing/sse.hpp"

namespace {

using namespace vorl;
using Clock = std::chrono::steady_clock;

// Builds synthetic chat-completions payloads and times two ways of reading them. The payload
// builders yield bare JSON texts; parse_seconds wraps them as an SSE body, cuts that into chunks
// and drains a ChatStreamParser over it, while bare_seconds hands each text straight to nlohmann.
// report prints both as rates and as a ratio, and main repeats the parser runs with ten times the
// input to show how the cost grows.
std::vector<std::string> text_payloads(std::size_t events) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < events; ++i) {
    out.push_back(R"({"id":"r1","object":"chat.completion.chunk","created":1700000000,"model":"m1",)"
                  R"("choices":[{"index":0,"delta":{"content":"word )" + std::to_string(i) +
                  R"( "},"finish_reason":null}]})");
  }
  return out;
}

std::vector<std::string> tool_payloads(std::size_t argument_bytes) {
  std::vector<std::string> out;
  out.push_back(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function",)"
                R"("function":{"name":"write","arguments":""}}]}}]})");
  std::string argument = R"({\"content\":\")" + std::string(argument_bytes, 'x') + R"(\"})";
  // The real step is len, not 100, because the end of the body takes back what the piece fell
  // short. With 84 filler bytes the backslash of the closing escape sits at position 99, so the
  // first piece shrinks to 99 bytes and the next starts at 99. A piece ending in that backslash
  // would escape its own closing quote and spoil the payload.
  for (std::size_t at = 0; at < argument.size(); at += 100) {
    std::size_t len = std::min<std::size_t>(100, argument.size() - at);
    // Keep escapes whole inside one piece.
    while (argument[at + len - 1] == '\\') --len;
    out.push_back(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" +
                  argument.substr(at, len) + R"("}}]}}]})");
    // For a short first piece this wraps below zero, which is well defined for std::size_t; the
    // loop's += 100 brings it back to len.
    at -= 100 - len;
  }
  out.push_back(R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})");
  return out;
}

// One chunk of `choices` choices none of which fits (an index given as a
// text): each is read, passed over and skipped.
std::vector<std::string> unfit_payloads(std::size_t choices) {
  std::string list;
  for (std::size_t i = 0; i < choices; ++i) {
    if (i != 0) list += ',';
    list += R"({"index":"0","delta":{"content":"word )" + std::to_string(i) + R"( "},"finish_reason":null})";
  }
  // Two payloads whatever the number of choices: the big chunk, then one with a numeric index that
  // carries the finish reason.
  return {R"({"id":"r1","choices":[)" + list + "]}",
          R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"};
}

std::vector<std::string> chunks_of(const std::string& body) {
  std::vector<std::string> out;
  // Cuts fall at fixed offsets, regardless of line or event ends, so a payload can be split
  // between chunks. A body of 10000 bytes gives 4096, 4096 and 1808.
  for (std::size_t at = 0; at < body.size(); at += 4096) out.push_back(body.substr(at, 4096));
  return out;
}

double best_seconds(const std::function<void()>& run, int repeats = 5) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    run();
    // The fastest round is kept, since interruptions by the rest of the system only add time.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double parse_seconds(const std::vector<std::string>& payloads, int repeats = 5) {
  std::vector<std::string> bodies = chunks_of(testing::sse_text({payloads.begin(), payloads.end()}));
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    // The source is moved into the parser, so each round needs a new one. It is built before the
    // clock starts; constructing the parser and draining it are both timed.
    auto source = std::make_unique<llm::providers::MemoryChunks>(bodies);
    auto start = Clock::now();
    llm::providers::ChatStreamParser parser(std::move(source), llm::providers::ReplyModel{},
                                            base::CancelToken());
    std::size_t items = 0;
    while (parser.next()) ++items;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (items == 0) std::puts("no items");
  }
  return best;
}

double bare_seconds(const std::vector<std::string>& payloads) {
  return best_seconds([&] {
    std::size_t sum = 0;
    // Using the size of each result gives the parse a visible effect, so it cannot be discarded as
    // unused. A payload from text_payloads adds 5, its number of top-level members.
    for (const std::string& p : payloads) sum += nlohmann::json::parse(p).size();
    if (sum == 0) std::puts("empty");
  });
}

std::size_t bytes_of(const std::vector<std::string>& payloads) {
  std::size_t n = 0;
  // Counts the JSON alone, without the SSE framing that parse_seconds adds, so both ns/byte
  // figures share one divisor.
  for (const auto& p : payloads) n += p.size();
  return n;
}

void report(const char* name, const std::vector<std::string>& payloads) {
  double ours = parse_seconds(payloads);
  double bare = bare_seconds(payloads);
  double events = static_cast<double>(payloads.size());
  double bytes = static_cast<double>(bytes_of(payloads));
  std::printf("%s parser: %.0f events/s\n", name, events / ours);
  std::printf("%s parser: %.2f ns/byte\n", name, ours * 1e9 / bytes);
  std::printf("%s bare parse: %.0f events/s\n", name, events / bare);
  std::printf("%s bare parse: %.2f ns/byte\n", name, bare * 1e9 / bytes);
  // Both times cover the same payloads, so the event count cancels out and the ratio of the totals
  // is also the ratio per event.
  std::printf("ratio %s parser per event vs bare parse: %.2f\n", name, ours / bare);
}

}  // namespace

int main() {
  // Measure the parser, not the console: only warnings and errors are written.
  base::log::get(llm::providers::kOpenAiCompatLogTarget)->set_level(spdlog::level::warn);

  auto text = text_payloads(2000);
  // The filler of 204800 bytes plus 18 of wrapping makes 2049 pieces; with the opening and
  // finishing payloads that is 2051 events.
  auto tool = tool_payloads(200 * 1024);
  report("text reply (2000 events)", text);
  report("tool reply (200 KB argument)", tool);

  double text_short = parse_seconds(text);
  double text_long = parse_seconds(text_payloads(20000));
  std::printf("text reply 10x longer: %.3f ms\n", text_long * 1e3);
  // A value near 10 means the cost grows in step with the length; one well above it means it grows
  // faster than the reply.
  std::printf("ratio text reply 10x longer vs 1x: %.2f\n", text_long / text_short);
  auto unfit = unfit_payloads(2000);
  report("chunk of 2000 choices that do not fit", unfit);
  double unfit_long = parse_seconds(unfit_payloads(20000));
  std::printf("ratio chunk of 10x more choices that do not fit vs 1x: %.2f\n", unfit_long / parse_seconds(unfit));
  double tool_short = parse_seconds(tool);
  // Three rounds instead of the default five, as each one parses about 2 MB of argument.
  double tool_long = parse_seconds(tool_payloads(2000 * 1024), 3);
  std::printf("tool reply 10x longer: %.3f ms\n", tool_long * 1e3);
  std::printf("ratio tool reply 10x longer vs 1x: %.2f\n", tool_long / tool_short);
  return 0;
}
