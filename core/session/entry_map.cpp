// The entry map's changes, each taking a new stamp unless it only adds.
#include "core/session/entry_map.hpp"

#include <atomic>
#include <stdexcept>

#include <fmt/format.h>

namespace vorl::core::session {

// Carries out the changes to the map and decides which of them make totals kept for paths stale.
// All maps draw from one process-wide counter, so no two draws give the same stamp, even across
// threads. `fetch_add` returns the old value, so the first stamp is 1 and 0 stays unused. Relaxed
// order is enough because only uniqueness matters.
std::uint64_t EntryMap::next_stamp() noexcept {
  static std::atomic<std::uint64_t> last = 0;
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void EntryMap::restamp() noexcept { stamp_ = next_stamp(); }

EntryMap& EntryMap::operator=(const EntryMap& other) {
  if (this != &other) {
    map_ = other.map_;
    restamp();
  }
  return *this;
}

EntryMap& EntryMap::operator=(EntryMap&& other) noexcept {
  if (this != &other) {
    map_ = std::move(other.map_);
    stamp_ = other.stamp_;
    other.restamp();
  }
  return *this;
}

const SessionEntry& EntryMap::at(std::string_view id) const {
  const auto found = map_.find(id);
  if (found == map_.end()) throw std::out_of_range(fmt::format("no entry {}", id));
  return found->second;
}

bool EntryMap::emplace(std::string id, SessionEntry entry) {
  return map_.try_emplace(std::move(id), std::move(entry)).second;
}

void EntryMap::insert_or_assign(std::string id, SessionEntry entry) {
  if (map_.insert_or_assign(std::move(id), std::move(entry)).second) return;
  restamp();  // an entry replaced: the paths through it may differ
}

SessionEntry* EntryMap::change(std::string_view id) {
  const auto found = map_.find(id);
  if (found == map_.end()) return nullptr;
  // The stamp is taken when the pointer is handed out, not when the caller writes. Finish the
  // change before any path is counted again, or a total made in between would still look current.
  restamp();
  found->second.token_count.forget();
  return &found->second;
}

std::size_t EntryMap::erase(std::string_view id) {
  const auto found = map_.find(id);
  if (found == map_.end()) return 0;
  map_.erase(found);
  restamp();
  return 1;
}

std::size_t EntryMap::erase_if(const std::function<bool(const value_type&)>& remove) {
  const std::size_t erased = std::erase_if(map_, remove);
  if (erased > 0) restamp();
  return erased;
}

void EntryMap::clear() {
  map_.clear();
  restamp();
}

}  // namespace vorl::core::session
