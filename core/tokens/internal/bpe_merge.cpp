// Merging with a min-heap of candidate pairs over a linked list of parts, so
// that a long piece (a run of spaces, a long word) costs O(n log n), not O(n²).
// Short pieces take a plain scan that gives the same merges.
// Heap entries go stale when a neighbour merges; each part remembers the rank
// of its current pair, and an entry whose rank no longer matches is dropped.
#include "core/tokens/internal/bpe_merge.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorl::core::tokens::internal {
namespace {

// Parts are named by the offset of their first byte in the piece.
struct Scratch {
  std::vector<std::uint32_t> next;       // the following part, or the piece's length
  std::vector<std::uint32_t> prev;       // the preceding part (unused for part 0)
  std::vector<std::uint32_t> pair_rank;  // rank of this part joined with the next
  std::vector<std::uint64_t> heap;       // rank << 32 | part, smallest on top

  // Buffers grown for one huge piece are not kept for the rest of the thread.
  void release_if_large() {
    constexpr std::size_t kKeep = 1 << 16;
    if (next.capacity() <= kKeep) return;
    next = {};
    prev = {};
    pair_rank = {};
    heap = {};
  }
};

class Merger {
 public:
  Merger(std::string_view piece, const BpeRanks& ranks, Scratch& s)
      : piece_(piece), n_(static_cast<std::uint32_t>(piece.size())), ranks_(ranks), s_(s) {}

  std::size_t run() {
    start();
    std::size_t parts = n_;
    while (!s_.heap.empty()) {
      std::pop_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
      const std::uint64_t top = s_.heap.back();
      s_.heap.pop_back();
      const auto part = static_cast<std::uint32_t>(top);
      if (s_.pair_rank[part] != static_cast<std::uint32_t>(top >> 32)) continue;  // stale
      merge_with_next(part);
      --parts;
    }
    return parts;
  }

 private:
  void start() {
    s_.next.resize(n_);
    s_.prev.resize(n_);
    s_.pair_rank.resize(n_);
    s_.heap.clear();
    for (std::uint32_t i = 0; i < n_; ++i) {
      s_.next[i] = i + 1;
      s_.prev[i] = i - 1;
      s_.pair_rank[i] = i + 1 < n_ ? ranks_.find(piece_.substr(i, 2)) : kNoRank;
      if (s_.pair_rank[i] != kNoRank) s_.heap.push_back(key(s_.pair_rank[i], i));
    }
    std::make_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
  }

  void merge_with_next(std::uint32_t part) {
    const std::uint32_t gone = s_.next[part];
    s_.next[part] = s_.next[gone];
    if (s_.next[gone] < n_) s_.prev[s_.next[gone]] = part;
    s_.pair_rank[gone] = kNoRank;
    refresh(part);
    // Part 0 never goes away (merges remove the right-hand part), so any
    // other part has a live predecessor.
    if (part != 0) refresh(s_.prev[part]);
  }

  void refresh(std::uint32_t part) {
    const std::uint32_t following = s_.next[part];
    std::uint32_t rank = kNoRank;
    if (following < n_) rank = ranks_.find(piece_.substr(part, s_.next[following] - part));
    s_.pair_rank[part] = rank;
    if (rank == kNoRank) return;
    s_.heap.push_back(key(rank, part));
    std::push_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
  }

  static std::uint64_t key(std::uint32_t rank, std::uint32_t part) {
    return (static_cast<std::uint64_t>(rank) << 32) | part;
  }

  std::string_view piece_;
  std::uint32_t n_;
  const BpeRanks& ranks_;
  Scratch& s_;
};

// Short pieces, the great majority, are merged the plain way over a small
// array: rescanning a few cached ranks beats keeping a heap.
constexpr std::size_t kShortPiece = 64;

std::size_t count_short_piece(std::string_view piece, const BpeRanks& ranks) {
  struct Part {
    std::uint32_t start;
    std::uint32_t rank;  // of this part joined with the next
  };
  std::array<Part, kShortPiece + 1> parts;
  const auto n = static_cast<std::uint32_t>(piece.size());
  const auto rank_of = [&](std::uint32_t begin, std::uint32_t end) {
    return ranks.find(piece.substr(begin, end - begin));
  };
  for (std::uint32_t i = 0; i < n; ++i) parts[i] = {i, i + 1 < n ? rank_of(i, i + 2) : kNoRank};
  parts[n] = {n, kNoRank};  // end marker
  std::size_t count = n + 1;
  for (;;) {
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < count; ++i) {
      if (parts[i].rank < parts[best].rank) best = i;
    }
    if (parts[best].rank == kNoRank) return count - 1;
    // Ranks of the pairs the merge changes, taken before the right part goes.
    parts[best].rank = best + 3 < count ? rank_of(parts[best].start, parts[best + 3].start) : kNoRank;
    if (best > 0) parts[best - 1].rank = rank_of(parts[best - 1].start, parts[best + 2].start);
    std::copy(parts.begin() + static_cast<std::ptrdiff_t>(best) + 2,
              parts.begin() + static_cast<std::ptrdiff_t>(count),
              parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    --count;
  }
}

}  // namespace

std::size_t count_piece_tokens(std::string_view piece, const BpeRanks& ranks) {
  // Offsets are 32-bit; a piece of gigabytes is merged in parts (not exact
  // at the seams, but such a piece is far beyond any context).
  constexpr std::size_t kMaxPiece = std::size_t{1} << 31;
  if (piece.size() > kMaxPiece) {
    return count_piece_tokens(piece.substr(0, kMaxPiece), ranks) +
           count_piece_tokens(piece.substr(kMaxPiece), ranks);
  }
  if (piece.size() <= 1) return piece.size();
  if (ranks.find(piece) != kNoRank) return 1;
  if (piece.size() <= kShortPiece) return count_short_piece(piece, ranks);
  thread_local Scratch scratch;
  const std::size_t parts = Merger(piece, ranks, scratch).run();
  scratch.release_if_large();
  return parts;
}

}  // namespace vorl::core::tokens::internal
