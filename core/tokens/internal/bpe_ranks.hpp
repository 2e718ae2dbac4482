// The merge ranks of a byte-pair encoding: the bytes of every token mapped to
// its rank, filled once and then only looked up (from any number of threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::core::tokens::internal {

inline constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();

// A fast hash of a short byte string, the rank table's and the piece cache's.
[[nodiscard]] std::uint64_t hash_bytes(std::string_view bytes) noexcept;

class BpeRanks {
 public:
  struct Token {
    std::string_view bytes;
    std::uint32_t rank = 0;
  };

  // A token as a place in a shared buffer of bytes.
  struct Placed {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t rank = 0;
  };

  // The table of `tokens`, whose bytes are copied. A repeated byte string
  // keeps its first rank; empty ones and kNoRank are left out. The bytes of
  // all tokens together must stay under 4 GiB.
  explicit BpeRanks(const std::vector<Token>& tokens);
  // The same with the tokens at their places in `bytes` (each place within
  // it), which the table keeps: the encoding's data is decoded straight
  // into it, with no copy.
  BpeRanks(std::string bytes, const std::vector<Placed>& tokens);

  // The rank of exactly these bytes, or kNoRank.
  [[nodiscard]] std::uint32_t find(std::string_view bytes) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // One past the highest rank in the table (0 for none).
  [[nodiscard]] std::uint32_t rank_end() const noexcept { return rank_end_; }
  // A number no other table made by this process has (never 0); a copy
  // holds the same tokens and keeps it.
  [[nodiscard]] std::uint64_t id() const noexcept { return id_; }

 private:
  // Open addressing with linear probing; a slot holds what a probe compares.
  // Most tokens are at most eight bytes long and are held in the slot
  // itself, so that their look-up touches one slot and nothing else.
  struct Slot {
    std::uint64_t key = 0;         // see key_of
    std::uint32_t rank = kNoRank;  // kNoRank: empty
    std::uint32_t length = 0;
  };
  static constexpr std::size_t kHeldBytes = 8;

  // What a slot keeps of a token: up to kHeldBytes its bytes, zero-padded;
  // beyond, the high half of its hash and its offset into bytes_.
  [[nodiscard]] static std::uint64_t key_of(std::string_view bytes, std::uint64_t hash,
                                            std::uint32_t offset) noexcept;
  // The slot holding `bytes`, or the empty slot where they would go.
  [[nodiscard]] std::size_t probe(std::string_view bytes, std::uint64_t hash) const noexcept;

  std::string bytes_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::uint32_t rank_end_ = 0;
  std::uint64_t id_;
};

}  // namespace vorl::core::tokens::internal
