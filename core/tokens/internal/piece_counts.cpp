/*
 * A direct-mapped cache: both methods hash the piece to one slot, which keep overwrites and find
 * checks in full before answering.
 */
#include "core/tokens/internal/piece_counts.hpp"

#include "core/tokens/internal/bpe_ranks.hpp"

namespace vorl::core::tokens::internal {

std::optional<std::size_t> RecentPieceCounts::find(std::uint64_t table, std::string_view piece) const {
  if (slots_.empty() || piece.size() > kMostBytes) return std::nullopt;
  const std::uint64_t hash = hash_bytes(piece);
  const Slot& slot = slots_[slot_of(hash)];
  // Only the hash's low 14 bits pick the slot, so hashes 1 and 16385 share slot 1; comparing bytes
  // settles even equal hashes.
  if (slot.table != table || slot.hash != hash || slot.bytes != piece) return std::nullopt;
  return slot.count;
}

void RecentPieceCounts::keep(std::uint64_t table, std::string_view piece, std::size_t count) {
  if (piece.size() > kMostBytes) return;
  // Allocated by the first kept piece; slot_of may return any index below kSlots.
  if (slots_.empty()) slots_.resize(kSlots);
  const std::uint64_t hash = hash_bytes(piece);
  Slot& slot = slots_[slot_of(hash)];
  slot.table = table;
  slot.hash = hash;
  slot.count = count;
  slot.bytes.assign(piece);
}

}  // namespace vorl::core::tokens::internal
