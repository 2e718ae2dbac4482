// cl100k_base counting throughput on a megabyte of mixed text, beside the
// tiktoken npm package under node on the same chunks (counts must agree
// exactly).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/tokens/internal/tiktoken_reference_for_tests.hpp"
#include "core/tokens/tokenizer.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace tokens = vorl::core::tokens;
namespace ref = tokens::tiktoken_reference;
using Clock = std::chrono::steady_clock;

// Times building the tokenizer, then counting a generated corpus, and prints both before trying
// the reference, so a missing reference does not cost those figures. When node can be used, the
// same chunks go through it with the same number of passes, and the counts are compared chunk by
// chunk. The exit status is 1 if the tokenizer or the reference is unavailable, the reference run
// fails, or a chunk's counts differ.
constexpr int kRepeats = 5;

// Uses the steady clock, which never runs backwards, and keeps fractions of a millisecond.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps a count per chunk instead of a sum, so that opposite errors in two chunks cannot cancel
// out.
std::vector<std::uint64_t> count_all(const tokens::Tokenizer& tokenizer,
                                     const std::vector<std::string>& chunks) {
  std::vector<std::uint64_t> counts;
  counts.reserve(chunks.size());
  for (const auto& chunk : chunks) counts.push_back(tokenizer.count(chunk));
  return counts;
}

// The fastest of a few passes over all chunks.
double best_pass_ms(const tokens::Tokenizer& tokenizer, const std::vector<std::string>& chunks) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    const auto counts = count_all(tokenizer, chunks);
    // The minimum discards passes slowed by other work on the machine.
    best = std::min(best, ms_since(start));
    if (counts.empty()) std::abort();  // keeps the pass from being optimised away
  }
  return best;
}

}  // namespace

int main() {
  // Read before the first use of the tokenizer, so that the time of that call is included.
  const auto build_start = Clock::now();
  const auto& tokenizer = tokens::cl100k_base();
  const double build_ms = ms_since(build_start);
  if (!tokenizer) {
    std::fprintf(stderr, "cl100k_base unavailable: %s\n", tokenizer.error().c_str());
    return 1;
  }
  const auto chunks = ref::make_corpus(1 << 20);
  // The size is added up from the chunks, not assumed to be the number asked for.
  std::size_t bytes = 0;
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
  // With 1 MiB counted in 50 ms, this gives 1 / 0.05 = 20 MiB/s.
  fmt::print("cl100k_throughput_ours: {:.2f} MiB/s\n", mb / (ours_ms / 1000.0));

  int status = 0;
  if (!ref::reference_available()) {
    std::fprintf(stderr, "node or the tiktoken package is missing: no comparison\n");
    status = 1;
  } else {
    const vorl::testing::TempDir dir;
    std::string error;
    const auto reference = ref::run_reference(chunks, dir.path() / "corpus.txt", kRepeats, error);
    if (!reference || !reference->best_ms) {
      std::fprintf(stderr, "reference failed: %s\n", error.c_str());
      status = 1;
    } else {
      std::size_t differ = 0;
      // Each comparison adds 0 or 1; the index pairs the counts, so both lists must follow the
      // order of `chunks`.
      for (std::size_t i = 0; i < chunks.size(); ++i) differ += ours_counts[i] != reference->counts[i];
      const double node_ms = *reference->best_ms;
      fmt::print("cl100k_count_tiktoken_node: {:.1f} ms\n", node_ms);
      fmt::print("cl100k_throughput_tiktoken_node: {:.2f} MiB/s\n", mb / (node_ms / 1000.0));
      fmt::print("cl100k_chunks_differing: {} chunks\n", differ);
      // Below 1 means this tokenizer is faster: 50 ms against 200 ms prints 0.250.
      fmt::print("ratio cl100k_count: {:.3f}\n", ours_ms / node_ms);
      if (differ != 0) status = 1;
    }
  }
  return status;
}
