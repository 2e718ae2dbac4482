// A session's entries by id. Anyone may read them; every change goes through
// the map, which stamps itself anew whenever a change could alter the path of
// an entry already in it, so that a count kept for a path (an entry's
// SessionEntry::path_token_count) can tell whether it still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/session/records/entry.hpp"

namespace vorl::core::session {

// Lets the entry map be searched with a string_view without building a string.
struct EntryIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept {
    return std::hash<std::string_view>{}(id);
  }
};

// Entry id → entry; iteration order is not defined. An entry is reached
// read-only; `change` hands out one to alter. Adding an entry under a new id
// keeps the stamp: it cannot alter the path of an entry already there.
// Replacing, changing or removing one, or emptying the map, takes a new
// stamp. Stamps are never reused within the process: a copy has a stamp of
// its own, a move takes its source's along and gives the source a new one.
class EntryMap {
  using Map = std::unordered_map<std::string, SessionEntry, EntryIdHash, std::equal_to<>>;

 public:
  using value_type = Map::value_type;
  using const_iterator = Map::const_iterator;

  EntryMap() = default;
  EntryMap(const EntryMap& other) : map_(other.map_) {}
  EntryMap(EntryMap&& other) noexcept : map_(std::move(other.map_)), stamp_(other.stamp_) {
    other.restamp();
  }
  EntryMap& operator=(const EntryMap& other);
  EntryMap& operator=(EntryMap&& other) noexcept;
  ~EntryMap() = default;
  // The entries only, not the stamps.
  bool operator==(const EntryMap& other) const { return map_ == other.map_; }

  [[nodiscard]] const_iterator begin() const noexcept { return map_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return map_.end(); }
  [[nodiscard]] const_iterator find(std::string_view id) const { return map_.find(id); }
  [[nodiscard]] bool contains(std::string_view id) const { return map_.contains(id); }
  // Throws std::out_of_range for an id the map lacks.
  [[nodiscard]] const SessionEntry& at(std::string_view id) const;
  [[nodiscard]] std::size_t size() const noexcept { return map_.size(); }
  [[nodiscard]] bool empty() const noexcept { return map_.empty(); }
  // Changes whenever an entry's path may have changed; never 0.
  [[nodiscard]] std::uint64_t stamp() const noexcept { return stamp_; }

  void reserve(std::size_t count) { map_.reserve(count); }
  // Adds `entry` under `id` when the map has no entry of that id; answers
  // whether it did.
  bool emplace(std::string id, SessionEntry entry);
  // Adds `entry` under `id`, replacing the entry of that id if there is one.
  void insert_or_assign(std::string id, SessionEntry entry);
  // The entry of `id` to alter in place (its kept counts forgotten), or null.
  [[nodiscard]] SessionEntry* change(std::string_view id);
  // Removes the entry of `id`; answers how many went (0 or 1).
  std::size_t erase(std::string_view id);
  // Removes every entry for which `remove(item)` holds (item: id and entry);
  // answers how many went.
  std::size_t erase_if(const std::function<bool(const value_type&)>& remove);
  void clear();

 private:
  void restamp() noexcept;

  Map map_;
  std::uint64_t stamp_ = next_stamp();

  static std::uint64_t next_stamp() noexcept;
};

}  // namespace vorl::core::session
