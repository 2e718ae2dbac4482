// The session's output subscribers and the start-up output that every new
// subscriber receives first, behind one lock so that a subscriber joining
// mid-stream neither misses nor repeats an event. A start-up that floods
// (a command typed before the shell's start was judged over) is kept as
// skipped output is: its size and its latest rows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal/sequence_scanner.hpp"
#include "app/terminal/shell_events.hpp"
#include "app/terminal/skipped_output.hpp"

namespace vorl::app::terminal {

// Output pieces a Paced subscriber may have queued and not yet taken before
// the output after them is skipped for it.
inline constexpr std::size_t kPacedQueuedPieces = 2;
// What is skipped is gathered this long at least: a page shows no more than
// one screen a frame, and a stream of small pieces would only keep the
// window's main loop, which carries the keys too, busy.
inline constexpr std::chrono::milliseconds kSkippedAtLeast{16};

// Thread-safe; never blocks on a subscriber, and never makes the shell wait
// for one.
class OutputHub {
 public:
  // A new subscription: one Output with the start-up output (when there is
  // any; past a few screens, a note of how much there was and its latest
  // rows), then every later event.
  [[nodiscard]] std::shared_ptr<ShellOutputChannel> subscribe(OutputReader reader = OutputReader::Free);
  // To every subscriber, in order; during start-up the text is also kept for
  // later subscribers. Subscribers whose receiver is gone are dropped. A
  // Paced subscriber with kPacedQueuedPieces still queued gets none of the
  // output from then on until its queue is empty; it then gets one Output
  // in place of all it missed (SkippedOutput::shown), once kSkippedAtLeast
  // has passed. While output still comes, it goes on missing it, one such
  // Output a frame: a page that fell behind a flood draws a screen a frame
  // and has time for the keys, rather than a flood it never catches up on.
  void broadcast(ShellOutputEvent event, bool startup);
  // Hands each Paced subscriber that has emptied its queue what it missed.
  void release_skipped();
  // Whether some Paced subscriber is missing output now.
  [[nodiscard]] bool skipping() const;
  // The screen's height, for the rows shown after a skip.
  void set_rows(std::uint16_t rows);
  // Ends every subscription once its queued events have been taken.
  void close_all();

 private:
  struct Subscriber {
    std::shared_ptr<ShellOutputChannel> channel;
    OutputReader reader;
    std::optional<SkippedOutput> skipped;
    std::chrono::steady_clock::time_point skipping_since;
  };
  void release(Subscriber& subscriber, bool even_if_queued);

  mutable std::mutex mutex_;
  SkippedOutput start_up_{SequenceScanner()};
  SequenceScanner stream_;  // where the page's parser stands after all output so far
  std::uint16_t rows_ = 25;
  std::chrono::steady_clock::time_point last_output_;
  std::vector<Subscriber> subscribers_;
};

}  // namespace vorl::app::terminal
