// cl100k_base counting throughput on a megabyte of mixed text, beside the
// tiktoken npm package under node on the same chunks (counts must agree
// exactly), and the context size of a 100,000-entry path.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/session/internal/tiktoken_reference_for_tests.hpp"
#include "core/session/token_count.hpp"
#include "core/session/tokenizer.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace session = vorl::core::session;
namespace ref = session::tiktoken_reference;
using Clock = std::chrono::steady_clock;

// Builds the tokenizer, counts a generated corpus chunk by chunk and prints the best time and the
// throughput. The same chunks then go to the reference, whose counts are compared index by index
// with those of the first pass. Last, the chunks are cut into session entries to time the context
// count of a long path and the sum of quick estimates. A tokenizer that cannot be built ends the
// run at once; a missing or failing reference, or a differing count, only sets the exit status, so
// the context figures still appear.
constexpr int kRepeats = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives one count per chunk at the chunk's own index; main relies on that order when it compares
// with the reference.
std::vector<std::uint64_t> count_all(const session::Tokenizer& tokenizer,
                                     const std::vector<std::string>& chunks) {
  std::vector<std::uint64_t> counts;
  counts.reserve(chunks.size());
  for (const auto& chunk : chunks) counts.push_back(tokenizer.count(chunk));
  return counts;
}

// The fastest of a few passes over all chunks.
double best_pass_ms(const session::Tokenizer& tokenizer, const std::vector<std::string>& chunks) {
  // Starts above any real duration, so the first pass always replaces it.
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    const auto counts = count_all(tokenizer, chunks);
    best = std::min(best, ms_since(start));
    // An empty chunk list also gives empty counts and ends the process here, so callers must pass
    // at least one chunk.
    if (counts.empty()) std::abort();  // keeps the pass from being optimised away
  }
  return best;
}

// Conversation-like entries cut from the corpus: mostly messages of a few
// hundred bytes, some tool calls and results, now and then another kind.
std::vector<session::SessionEntry> make_path(const std::vector<std::string>& chunks,
                                             std::size_t n) {
  using vorl::llm::ContentBlock;
  namespace agent = vorl::agent;
  // The fixed seed makes the same chunks yield the same path on every run, which keeps timings
  // comparable. The chunk list must not be empty, since the draws below are taken modulo its size.
  std::mt19937 random(5);
  std::vector<session::SessionEntry> path;
  path.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& chunk = chunks[random() % chunks.size()];
    // The limit runs from 20 to 819: a draw of 1605 leaves 5 after the modulo and gives 25.
    const std::string text(vorl::base::truncate_utf8(chunk, 20 + random() % 800));
    const ContentBlock block = ContentBlock::Text{text, std::nullopt};
    session::MessageEntry entry{"e" + std::to_string(i), std::nullopt, {}, {}};
    // Of 20 equally likely draws, one makes a label, three a tool result, two an assistant message
    // with text and a tool call; the other 14 are split between user and assistant by a further
    // draw.
    switch (random() % 20) {
      // The label is pushed here, so `continue` moves on to the next index and skips the push
      // after the switch; the prepared message entry is dropped.
      case 0: path.push_back(session::LabelEntry{"l", std::nullopt, {}, "t", "x"}); continue;
      case 1: case 2: case 3:
        entry.message = agent::ToolResultMessageData{"c", "read", {block}, false, {}};
        break;
      case 4: case 5: {
        const ContentBlock call = ContentBlock::ToolCall{"c", "read", {{"path", "src/main.cpp"}}, {}};
        entry.message = agent::AssistantMessageData{{block, call}, {}, {}, {}};
        break;
      }
      default:
        if (random() % 2) entry.message = agent::UserMessageData{{block}, {}};
        else entry.message = agent::AssistantMessageData{{block}, {}, {}, {}};
    }
    path.push_back(std::move(entry));
  }
  return path;
}

int bench_context(const std::vector<std::string>& chunks) {
  constexpr std::size_t kEntries = 100'000;
  const auto path = make_path(chunks, kEntries);
  double best = 1e300;
  std::uint64_t tokens = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    tokens = session::count_context_tokens(path);
    best = std::min(best, ms_since(start));
  }
  std::uint64_t quick = 0;
  const auto quick_start = Clock::now();
  for (const auto& entry : path) quick += session::estimate_entry_tokens(entry);
  const double quick_ms = ms_since(quick_start);
  fmt::print("context_100k_entries: {:.1f} ms\n", best);
  fmt::print("context_100k_entries_size: {} tokens\n", tokens);
  fmt::print("context_100k_entries_quick_estimate: {:.2f} ms\n", quick_ms);
  fmt::print("context_100k_entries_quick_size: {} tokens\n", quick);
  return 0;
}

}  // namespace

int main() {
  const auto build_start = Clock::now();
  const auto& tokenizer = session::cl100k_base();
  const double build_ms = ms_since(build_start);
  if (!tokenizer) {
    std::fprintf(stderr, "cl100k_base unavailable: %s\n", tokenizer.error().c_str());
    return 1;
  }
  const auto chunks = ref::make_corpus(1 << 20);
  std::size_t bytes = 0;
  // The size is summed from the chunks themselves, so the throughput does not depend on the corpus
  // having exactly the size asked for.
  for (const auto& chunk : chunks) bytes += chunk.size();
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);

  const auto ours_counts = count_all(*tokenizer, chunks);  // also warms caches
  const double ours_ms = best_pass_ms(*tokenizer, chunks);
  fmt::print("cl100k_build: {:.1f} ms\n", build_ms);
  fmt::print("cl100k_corpus: {:.2f} MiB\n", mb);
  std::uint64_t tokens = 0;
  for (const std::uint64_t n : ours_counts) tokens += n;
  fmt::print("cl100k_corpus_tokens: {} tokens\n", tokens);
  fmt::print("cl100k_count_ours: {:.1f} ms\n", ours_ms);
  // Milliseconds become seconds first: 1 MiB in 50 ms is 1 / 0.05, or 20 MiB/s.
  fmt::print("cl100k_throughput_ours: {:.2f} MiB/s\n", mb / (ours_ms / 1000.0));

  int status = 0;
  if (!ref::reference_available()) {
    std::fprintf(stderr, "node or the tiktoken package is missing: no comparison\n");
    status = 1;
  } else {
    const vorl::testing::TempDir dir;
    std::string error;
    const auto reference = ref::run_reference(chunks, dir.path() / "corpus.txt", kRepeats, error);
    // A result without a timing counts as a failure too, because the ratio below needs both times.
    if (!reference || !reference->best_ms) {
      std::fprintf(stderr, "reference failed: %s\n", error.c_str());
      status = 1;
    } else {
      std::size_t differ = 0;
      // Each comparison adds 0 or 1, which needs one reference count for every chunk, in the same
      // order.
      for (std::size_t i = 0; i < chunks.size(); ++i) differ += ours_counts[i] != reference->counts[i];
      const double node_ms = *reference->best_ms;
      fmt::print("cl100k_count_tiktoken_node: {:.1f} ms\n", node_ms);
      fmt::print("cl100k_throughput_tiktoken_node: {:.2f} MiB/s\n", mb / (node_ms / 1000.0));
      fmt::print("cl100k_chunks_differing: {} chunks\n", differ);
      // Below 1 this tokenizer was the faster: 50 ms against 100 ms prints 0.500.
      fmt::print("ratio cl100k_count: {:.3f}\n", ours_ms / node_ms);
      if (differ != 0) status = 1;
    }
  }
  return bench_context(chunks) | status;
}
