// The split-event buffer: header reading, limits and the join.
#include "app/feishu/split_events.hpp"

#include <charconv>
#include <string_view>

#include <spdlog/spdlog.h>

#include "app/feishu/websocket_log.hpp"

namespace vorl::app::feishu {
namespace {

// The first header with the key wins. The pointer refers into `frame` and is valid only as long as
// that is.
const std::string* header_value(const Frame& frame, std::string_view key) {
  for (const FrameHeader& header : frame.headers)
    if (header.key == key) return &header.value;
  return nullptr;
}

// The whole text must be a decimal number: "3x" stops before the end, and a sign, a leading blank
// or an overflow makes from_chars fail.
std::optional<std::size_t> number_of(const std::string* text) {
  if (text == nullptr || text->empty()) return std::nullopt;
  std::size_t value = 0;
  const char* end = text->data() + text->size();
  const auto [at, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

// Parts count from zero, so a sum of 3 allows seq 0 to 2. No result means the frame is not treated
// as a part.
std::optional<SplitPart> split_part_of(const Frame& frame) {
  const auto sum = number_of(header_value(frame, "sum"));
  if (!sum || *sum <= 1) return std::nullopt;
  const auto seq = number_of(header_value(frame, "seq"));
  if (!seq || *seq >= *sum) return std::nullopt;
  const std::string* message_id = header_value(frame, "message_id");
  return SplitPart{message_id ? *message_id : std::string(), *sum, *seq};
}

SplitEvents::Added SplitEvents::add(const SplitPart& part, std::string payload, SteadyClock::time_point now) {
  // Runs first, so a part that comes after its set expired begins a new set.
  drop_stale(now);
  if (part.sum > kMaxSplitParts) {
    websocket_log()->warn("Dropped split Feishu event {}: {} parts, at most {} are kept", part.message_id,
                          part.sum, kMaxSplitParts);
    sets_.erase(part.message_id);
    return {State::Dropped, {}};
  }
  // An existing set keeps its start time and sum, so the age counts from the first part to arrive.
  auto [it, began] = sets_.try_emplace(part.message_id, Set{now, part.sum, 0, {}});
  Set& set = it->second;
  if (!began && set.sum != part.sum) {
    websocket_log()->warn("Dropped split Feishu event {}: its parts disagree on their number", part.message_id);
    sets_.erase(it);
    return {State::Dropped, {}};
  }
  // A repeated part is ignored before its bytes are counted; the first payload stays.
  if (set.parts.contains(part.seq)) return {State::Waiting, {}};
  if (set.bytes + payload.size() > kMaxSplitBytes) {
    websocket_log()->warn("Dropped split Feishu event {}: more than {} bytes", part.message_id, kMaxSplitBytes);
    sets_.erase(it);
    return {State::Dropped, {}};
  }
  set.bytes += payload.size();
  set.parts.emplace(part.seq, std::move(payload));
  // Distinct seq values below `sum` make the count enough to prove that no part is missing.
  if (set.parts.size() < set.sum) return {State::Waiting, {}};
  std::string joined;
  joined.reserve(set.bytes);
  // Joins in the container's own order, which must be ascending seq. `set` refers into sets_, so
  // the erase has to come after this.
  for (const auto& [seq, bytes] : set.parts) joined += bytes;
  sets_.erase(it);
  return {State::Complete, std::move(joined)};
}

void SplitEvents::drop_stale(SteadyClock::time_point now) {
  for (auto it = sets_.begin(); it != sets_.end();) {
    // A set exactly kSplitMaxAge old is still kept.
    if (now - it->second.began <= kSplitMaxAge) {
      ++it;
      continue;
    }
    websocket_log()->warn("Dropped split Feishu event {}: {} of {} parts arrived within {} s", it->first,
                          it->second.parts.size(), it->second.sum, kSplitMaxAge.count());
    it = sets_.erase(it);
  }
}

}  // namespace vorl::app::feishu
