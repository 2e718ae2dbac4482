// Test support: the terminal tab's page as a slow writer. It takes the shell's
// output pieces (`shell_output_stream`) in turn, spends its pace on each, and
// only then says the piece is handled; held, or with no pace at all, it writes
// nothing. It counts what it was given and the most that waited for it, and
// keeps what it was given when told to. Header
// only, so nothing of it is linked into the program.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "base/utf8.hpp"

namespace vorl::testing {

class PacedPage final : public app::AppHost {
 public:
  // How long the page takes to write a piece of so many bytes.
  using Pace = std::function<std::chrono::duration<double>(std::size_t bytes)>;

  static Pace each_piece_takes(std::chrono::duration<double> time) {
    return [time](std::size_t) { return time; };
  }
  static Pace bytes_per_second(double rate) {
    return [rate](std::size_t bytes) { return std::chrono::duration<double>(static_cast<double>(bytes) / rate); };
  }

  // An empty pace: a page that never writes.
  explicit PacedPage(Pace pace) : pace_(std::move(pace)) {
    if (pace_) writer_ = std::jthread([this](std::stop_token stop) { write(stop); });
  }
  ~PacedPage() override {
    writer_.request_stop();
    changed_.notify_all();
  }

  void emit_handled(std::string event, nlohmann::json payload, std::function<void()> handled) override {
    if (event != "shell_output_stream") return AppHost::emit_handled(std::move(event), std::move(payload), std::move(handled));
    std::lock_guard lock(mutex_);
    const std::string& text = payload.get_ref<const std::string&>();
    const std::size_t bytes = text.size();
    cut_characters_ += text.find(base::kReplacementUtf8) != std::string::npos ? 1 : 0;
    if (keeps_text_) text_ += text;
    bytes_ += bytes;
    ++given_;
    unwritten_.push_back({bytes, std::move(handled)});
    unwritten_bytes_ += bytes;
    most_unwritten_ = std::max(most_unwritten_, unwritten_.size());
    most_unwritten_bytes_ = std::max(most_unwritten_bytes_, unwritten_bytes_);
    largest_piece_ = std::max(largest_piece_, bytes);
    changed_.notify_all();
  }

  // From now on, keeps all it is given.
  void keep_text() {
    std::lock_guard lock(mutex_);
    keeps_text_ = true;
  }
  [[nodiscard]] std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  // The most pieces it had to write at once from now on.
  void restart_count() {
    std::lock_guard lock(mutex_);
    most_unwritten_ = unwritten_.size();
    most_unwritten_bytes_ = unwritten_bytes_;
    largest_piece_ = 0;
    for (const Unwritten& each : unwritten_) largest_piece_ = std::max(largest_piece_, each.bytes);
  }
  [[nodiscard]] std::size_t most_unwritten() const {
    std::lock_guard lock(mutex_);
    return most_unwritten_;
  }
  // The most bytes it had to write at once, and the largest piece, from then on.
  [[nodiscard]] std::size_t most_unwritten_bytes() const {
    std::lock_guard lock(mutex_);
    return most_unwritten_bytes_;
  }
  [[nodiscard]] std::size_t largest_piece() const {
    std::lock_guard lock(mutex_);
    return largest_piece_;
  }
  // Pieces that held a character cut in two (as U+FFFD).
  [[nodiscard]] std::size_t cut_characters() const {
    std::lock_guard lock(mutex_);
    return cut_characters_;
  }
  [[nodiscard]] std::size_t given() const {
    std::lock_guard lock(mutex_);
    return given_;
  }
  [[nodiscard]] std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  bool wait_for_given(std::size_t pieces, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return given_ >= pieces; });
  }

 private:
  void write(const std::stop_token& stop) {
    for (;;) {
      std::size_t bytes = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return !held_ && !unwritten_.empty(); });
        if (stop.stop_requested()) return;
        bytes = unwritten_.front().bytes;
      }
      std::this_thread::sleep_for(pace_(bytes));
      std::function<void()> written;
      {
        std::lock_guard lock(mutex_);
        written = std::move(unwritten_.front().handled);
        unwritten_bytes_ -= unwritten_.front().bytes;
        unwritten_.pop_front();
      }
      written();
    }
  }

  const Pace pace_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  struct Unwritten {
    std::size_t bytes;
    std::function<void()> handled;
  };
  std::deque<Unwritten> unwritten_;
  std::size_t unwritten_bytes_ = 0;
  std::size_t most_unwritten_ = 0;
  std::size_t most_unwritten_bytes_ = 0;
  std::size_t largest_piece_ = 0;
  std::size_t given_ = 0;
  std::size_t bytes_ = 0;
  std::size_t cut_characters_ = 0;
  bool held_ = false;
  bool keeps_text_ = false;
  std::string text_;
  std::jthread writer_;
};

}  // namespace vorl::testing
