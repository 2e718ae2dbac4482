// A stream over items known in advance: a reply that came whole, or a
// scripted reply in tests.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "llm/stream_event.hpp"

namespace vorl::llm {

// Yields its items in order, then ends.
class ItemStream final : public EventStream {
 public:
  explicit ItemStream(std::deque<StreamItem> items) : items_(std::move(items)) {}
  explicit ItemStream(const std::vector<StreamItem>& items) : items_(items.begin(), items.end()) {}

  std::optional<StreamItem> next() override {
    if (items_.empty()) return std::nullopt;
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::deque<StreamItem> items_;
};

}  // namespace vorl::llm
