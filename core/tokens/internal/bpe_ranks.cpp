// The rank table: one flat array of slots, sized to stay under 40 % full.
#include "core/tokens/internal/bpe_ranks.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace vorl::core::tokens::internal {
namespace {

// Folds the 128-bit product's high half onto its low half. The low bits of a product depend only
// on the low bits of its factors, and probe picks its slot by the low bits, so without the fold
// high input bytes would not affect the slot.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Counts from 1, which leaves 0 free to mean no table. Relaxed order suffices because only
// uniqueness matters.
std::uint64_t next_table_id() noexcept {
  static std::atomic<std::uint64_t> last = 0;
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t load(const char* p, std::size_t n) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, p, n);
  return word;
}

// The n <= 8 bytes at `p` as one zero-padded word, by fixed-size loads that
// overlap in the middle (the same bytes land in the same places).
std::uint64_t load_short(const char* p, std::size_t n) noexcept {
  // For n = 6, bytes 0-3 fill the low half and bytes 2-5 are shifted up by 16 bits, so bytes 2 and
  // 3 are ORed onto themselves. This relies on little-endian loads.
  if (n >= 4) return load(p, 4) | (load(p + n - 4, 4) << (8 * (n - 4)));
  if (n >= 2) return load(p, 2) | (load(p + n - 2, 2) << (8 * (n - 2)));
  return n == 1 ? load(p, 1) : 0;
}

}  // namespace

// Tokens are a few bytes long on average: fixed-size loads (overlapping at
// the end) and one multiply per eight bytes.
std::uint64_t hash_bytes(std::string_view bytes) noexcept {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  if (n > 8) {
    // Stops with 1 to 8 bytes left for the final load, which ends exactly at n: 17 bytes are read
    // at 0, 8 and 9.
    for (std::size_t i = 0; i + 8 < n; i += 8) h = mix(h ^ load(p + i, 8), kMultiplier);
    return mix(h ^ load(p + n - 8, 8), kMultiplier);
  }
  std::uint64_t word = 0;
  if (n >= 4) {
    word = load(p, 4) | (load(p + n - 4, 4) << 32);
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
    };
    // One byte is taken three times, two as 0, 1, 1, and three once each; the length in the seed
    // keeps these cases apart.
    word = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
  }
  return mix(h ^ word, kMultiplier);
}

namespace {

std::string joined_bytes(const std::vector<BpeRanks::Token>& tokens) {
  std::size_t total = 0;
  for (const auto& token : tokens) total += token.bytes.size();
  std::string bytes;
  bytes.reserve(total);
  for (const auto& token : tokens) bytes.append(token.bytes);
  return bytes;
}

// Offsets are running sums in the same token order that joined_bytes appends in; the two must stay
// in step.
std::vector<BpeRanks::Placed> places(const std::vector<BpeRanks::Token>& tokens) {
  std::vector<BpeRanks::Placed> placed;
  placed.reserve(tokens.size());
  std::uint32_t offset = 0;
  for (const auto& token : tokens) {
    const auto length = static_cast<std::uint32_t>(token.bytes.size());
    placed.push_back({offset, length, token.rank});
    offset += length;
  }
  return placed;
}

}  // namespace

BpeRanks::BpeRanks(const std::vector<Token>& tokens) : BpeRanks(joined_bytes(tokens), places(tokens)) {}

BpeRanks::BpeRanks(std::string bytes, const std::vector<Placed>& tokens)
    : bytes_(std::move(bytes)), id_(next_table_id()) {
  // 100 tokens give 266, rounded up to 512. A power of two lets mask_ replace a modulo, and the
  // spare slots guarantee that probe meets an empty one.
  const std::size_t capacity = std::bit_ceil(tokens.size() * 5 / 2 + 16);
  slots_.resize(capacity);
  mask_ = capacity - 1;
  for (const Placed& token : tokens) {
    if (token.length == 0 || token.rank == kNoRank) continue;
    const std::string_view token_bytes(bytes_.data() + token.offset, token.length);
    const std::uint64_t h = hash_bytes(token_bytes);
    Slot& slot = slots_[probe(token_bytes, h)];
    if (slot.rank != kNoRank) continue;  // a repeat keeps its first rank
    slot = Slot{key_of(token_bytes, h, token.offset), token.rank, token.length};
    ++size_;
    // Cannot overflow, as kNoRank was skipped above.
    rank_end_ = std::max(rank_end_, token.rank + 1);
  }
}

std::uint32_t BpeRanks::find(std::string_view bytes) const noexcept {
  // A miss ends at an empty slot, whose rank is already kNoRank.
  return slots_[probe(bytes, hash_bytes(bytes))].rank;
}

std::uint64_t BpeRanks::key_of(std::string_view bytes, std::uint64_t hash,
                               std::uint32_t offset) noexcept {
  if (bytes.size() <= kHeldBytes) return load_short(bytes.data(), bytes.size());
  return (hash >> 32 << 32) | offset;
}

std::size_t BpeRanks::probe(std::string_view bytes, std::uint64_t hash) const noexcept {
  const bool held = bytes.size() <= kHeldBytes;
  const std::uint64_t wanted = held ? load_short(bytes.data(), bytes.size()) : hash >> 32;
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.rank == kNoRank) return i;
    // Zero padding makes "a" and "a\0" the same word; only the length separates them.
    if (slot.length != bytes.size()) continue;
    // A held word settles equality by itself; for longer tokens the hash half only filters, and
    // the byte comparison decides.
    if (held) {
      if (slot.key == wanted) return i;
    } else if (slot.key >> 32 == wanted &&
               std::memcmp(bytes_.data() + static_cast<std::uint32_t>(slot.key), bytes.data(),
                           bytes.size()) == 0) {
      return i;
    }
  }
}

}  // namespace vorl::core::tokens::internal
