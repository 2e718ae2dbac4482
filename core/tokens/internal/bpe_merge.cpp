// Long pieces (a run of spaces, a long word) are merged over a linked list of
// parts, taking the pairs in rising rank. A token's rank is above the ranks of
// the tokens it is made of (its merge was learnt after theirs), so every pair
// a merge makes ranks above that merge: the lowest rank never falls, and one
// bucket of pairs per rank, found through a bitmap, takes the place of a
// heap, each merge costing the same few steps however long the piece. Pairs
// of one rank that overlap (the run "a a a a") are merged left to right, as
// the leftmost-first rule merges them. A table that breaks the rising order
// (a pair made by a merge ranking below it) sends the piece to a min-heap of
// pairs instead, O(n log n), which needs no such order.
// Short pieces take a plain scan that gives the same merges.
// Queued pairs go stale when a neighbour merges; each part remembers the rank
// of its current pair, and an entry whose rank no longer matches is dropped.
#include "core/tokens/internal/bpe_merge.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/tokens/internal/piece_counts.hpp"

namespace vorl::core::tokens::internal {
namespace {

constexpr std::uint32_t kNone = 0xFFFF'FFFF;

// Pairs queued by rank: a list per rank (heads by rank, entries in a pool)
// and a two-level bitmap of the ranks that have one. Every list is empty
// between pieces, so the arrays sized to the rank table stay ready.
class RankBuckets {
 public:
  void reserve_ranks(std::uint32_t rank_end) {
    if (heads_.size() >= rank_end) return;
    heads_.resize(rank_end, kNone);
    words_.resize(rank_end / 64 + 1, 0);
    summary_.resize(words_.size() / 64 + 1, 0);
  }

  void push(std::uint32_t rank, std::uint32_t part) {
    entries_.push_back({part, heads_[rank]});
    heads_[rank] = static_cast<std::uint32_t>(entries_.size() - 1);
    words_[rank / 64] |= std::uint64_t{1} << (rank % 64);
    summary_[rank / 4096] |= std::uint64_t{1} << (rank / 64 % 64);
  }

  // The lowest rank at or above `from` with a queued pair, or kNone.
  [[nodiscard]] std::uint32_t lowest_from(std::uint32_t from) const {
    std::size_t word = from / 64;
    if (word >= words_.size()) return kNone;
    if (const std::uint64_t bits = words_[word] & (~std::uint64_t{0} << (from % 64)); bits != 0)
      return static_cast<std::uint32_t>(word * 64 + std::countr_zero(bits));
    ++word;
    for (std::size_t group = word / 64; group < summary_.size(); ++group) {
      std::uint64_t bits = summary_[group];
      if (group == word / 64) bits &= ~std::uint64_t{0} << (word % 64);
      if (bits == 0) continue;
      const std::size_t found = group * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      return static_cast<std::uint32_t>(found * 64 + static_cast<std::size_t>(std::countr_zero(words_[found])));
    }
    return kNone;
  }

  // Takes one part queued at `rank`, which must have one.
  std::uint32_t pop(std::uint32_t rank) {
    const Entry entry = entries_[heads_[rank]];
    heads_[rank] = entry.next;
    if (entry.next == kNone) {
      words_[rank / 64] &= ~(std::uint64_t{1} << (rank % 64));
      if (words_[rank / 64] == 0) summary_[rank / 4096] &= ~(std::uint64_t{1} << (rank / 64 % 64));
    }
    return entry.part;
  }

  // Empties every list, for a piece given up half way.
  void clear() {
    for (std::uint32_t rank = lowest_from(0); rank != kNone; rank = lowest_from(rank)) (void)pop(rank);
    entries_.clear();
  }
  void start() { entries_.clear(); }

  void release_if_large(std::size_t keep) {
    if (entries_.capacity() > keep) entries_ = {};
  }

 private:
  struct Entry {
    std::uint32_t part;
    std::uint32_t next;
  };
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint64_t> words_;
  std::vector<std::uint64_t> summary_;
  std::vector<Entry> entries_;
};

// Parts are named by the offset of their first byte in the piece.
struct Scratch {
  std::vector<std::uint32_t> next;       // the following part, or the piece's length
  std::vector<std::uint32_t> prev;       // the preceding part (unused for part 0)
  std::vector<std::uint32_t> pair_rank;  // rank of this part joined with the next
  std::vector<std::uint64_t> heap;       // rank << 32 | part, smallest on top
  RankBuckets buckets;

  // Buffers grown for one huge piece are not kept for the rest of the thread.
  void release_if_large() {
    constexpr std::size_t kKeep = 1 << 16;
    buckets.release_if_large(kKeep);
    if (next.capacity() <= kKeep) return;
    next = {};
    prev = {};
    pair_rank = {};
    heap = {};
  }
};

// Rank tables far larger than any real encoding's would make the buckets too
// big to keep per thread; their pieces take the heap.
constexpr std::uint32_t kMostBucketRanks = 1 << 20;

class Merger {
 public:
  Merger(std::string_view piece, const BpeRanks& ranks, Scratch& s)
      : piece_(piece), n_(static_cast<std::uint32_t>(piece.size())), ranks_(ranks), s_(s) {}

  // The number of parts left, or nothing when a merge made a pair ranked
  // below itself.
  std::optional<std::size_t> run_rising() {
    if (ranks_.rank_end() > kMostBucketRanks) return std::nullopt;
    s_.buckets.reserve_ranks(ranks_.rank_end());
    s_.buckets.start();
    link_parts([&](std::uint32_t rank, std::uint32_t part) { s_.buckets.push(rank, part); });
    std::size_t parts = n_;
    for (std::uint32_t rank = s_.buckets.lowest_from(0); rank != kNone; rank = s_.buckets.lowest_from(rank)) {
      std::uint32_t part = s_.buckets.pop(rank);
      if (s_.pair_rank[part] != rank) continue;  // stale
      // Overlapping pairs of one rank go leftmost first: from the start of
      // their run, every other pair, left to right.
      while (part != 0 && s_.pair_rank[s_.prev[part]] == rank) part = s_.prev[part];
      for (;;) {
        bool rising = true;
        merge_with_next(part, [&](std::uint32_t made, std::uint32_t at) {
          rising = rising && made > rank;
          s_.buckets.push(made, at);
        });
        --parts;
        if (!rising) {
          s_.buckets.clear();
          return std::nullopt;
        }
        part = s_.next[part];
        if (part >= n_ || s_.pair_rank[part] != rank) break;
      }
    }
    return parts;
  }

  std::size_t run_with_heap() {
    s_.heap.clear();
    link_parts([&](std::uint32_t rank, std::uint32_t part) { s_.heap.push_back(key(rank, part)); });
    std::make_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
    std::size_t parts = n_;
    while (!s_.heap.empty()) {
      std::pop_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
      const std::uint64_t top = s_.heap.back();
      s_.heap.pop_back();
      const auto part = static_cast<std::uint32_t>(top);
      if (s_.pair_rank[part] != static_cast<std::uint32_t>(top >> 32)) continue;  // stale
      merge_with_next(part, [&](std::uint32_t rank, std::uint32_t at) {
        s_.heap.push_back(key(rank, at));
        std::push_heap(s_.heap.begin(), s_.heap.end(), std::greater<>());
      });
      --parts;
    }
    return parts;
  }

 private:
  // Single bytes as parts; `queue(rank, part)` for each pair that is a token.
  template <typename Queue>
  void link_parts(Queue&& queue) {
    s_.next.resize(n_);
    s_.prev.resize(n_);
    s_.pair_rank.resize(n_);
    for (std::uint32_t i = 0; i < n_; ++i) {
      s_.next[i] = i + 1;
      s_.prev[i] = i - 1;
      s_.pair_rank[i] = i + 1 < n_ ? ranks_.find(piece_.substr(i, 2)) : kNoRank;
      if (s_.pair_rank[i] != kNoRank) queue(s_.pair_rank[i], i);
    }
  }

  // Joins `part` with the next part; `queue(rank, part)` for each changed
  // pair that is a token.
  template <typename Queue>
  void merge_with_next(std::uint32_t part, Queue&& queue) {
    const std::uint32_t gone = s_.next[part];
    s_.next[part] = s_.next[gone];
    if (s_.next[gone] < n_) s_.prev[s_.next[gone]] = part;
    s_.pair_rank[gone] = kNoRank;
    refresh(part, queue);
    // Part 0 never goes away (merges remove the right-hand part), so any
    // other part has a live predecessor.
    if (part != 0) refresh(s_.prev[part], queue);
  }

  template <typename Queue>
  void refresh(std::uint32_t part, Queue& queue) {
    const std::uint32_t following = s_.next[part];
    std::uint32_t rank = kNoRank;
    if (following < n_) rank = ranks_.find(piece_.substr(part, s_.next[following] - part));
    s_.pair_rank[part] = rank;
    if (rank != kNoRank) queue(rank, part);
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
// array: rescanning a few cached ranks beats keeping a queue.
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

// A piece of two bytes or more that is not itself a token.
std::size_t merged_count(std::string_view piece, const BpeRanks& ranks) {
  if (piece.size() <= kShortPiece) return count_short_piece(piece, ranks);
  thread_local Scratch scratch;
  Merger merger(piece, ranks, scratch);
  const std::optional<std::size_t> rising = merger.run_rising();
  const std::size_t parts = rising ? *rising : merger.run_with_heap();
  scratch.release_if_large();
  return parts;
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
  thread_local RecentPieceCounts recent;
  if (const std::optional<std::size_t> kept = recent.find(ranks.id(), piece)) return *kept;
  const std::size_t count = merged_count(piece, ranks);
  recent.keep(ranks.id(), piece, count);
  return count;
}

}  // namespace vorl::core::tokens::internal
