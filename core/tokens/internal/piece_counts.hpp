// Counts of the pieces a thread merged lately. Conversation text repeats its
// words, its indentation and its runs of spaces; a repeated piece costs one
// hash and one compare in place of a merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::tokens::internal {

// One slot per hash value, the newest piece taking it: no lists to walk, and
// at most kSlots pieces of at most kMostBytes each, whatever the text.
// Counts are kept per rank table (BpeRanks::id), so that one table's counts
// never answer for another's. One thread's: not for sharing.
class RecentPieceCounts {
 public:
  static constexpr std::size_t kSlots = 16384;
  static constexpr std::size_t kMostBytes = 512;

  [[nodiscard]] std::optional<std::size_t> find(std::uint64_t table, std::string_view piece) const;
  // Pieces longer than kMostBytes are not kept.
  void keep(std::uint64_t table, std::string_view piece, std::size_t count);

 private:
  struct Slot {
    std::uint64_t table = 0;  // no table has id 0: empty
    std::uint64_t hash = 0;
    std::size_t count = 0;
    std::string bytes;
  };
  [[nodiscard]] static std::size_t slot_of(std::uint64_t hash) { return hash & (kSlots - 1); }

  std::vector<Slot> slots_;
};

}  // namespace vorl::core::tokens::internal
