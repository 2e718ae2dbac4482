// The session's output subscribers and the start-up output that every new
// subscriber receives first, behind one lock so that a subscriber joining
// mid-stream neither misses nor repeats an event. A start-up that floods
// (a command typed before the shell's start was judged over) is kept as
// skipped output is: its size and its latest rows.
//
//   OutputHub hub;
//   auto events = hub.subscribe(OutputReader::Paced);  // any thread, any time: the start-up
//                                                      // output first, then every event
//   // The session's reader thread:
//   hub.set_rows(rows);                                // each resize: the rows a skip shows
//   hub.broadcast(ShellOutput{text}, starting);        // each frame of output, in order
//   hub.release_skipped();                             // each turn: a Paced subscriber that
//                                                      // emptied its queue gets what it missed
//   text = hub.cut_backlog(backlog, rows);             // a Ctrl+C: what is not broadcast yet,
//                                                      // cut to the screen, broadcast next
//   hub.broadcast(ShellExit{code}, false);             // the end: what each one missed, then it
//   hub.close_all();                                   // each subscription ends once its
//                                                      // queued events are taken
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/sequence_scanner.hpp"
#include "app/terminal/shell_events.hpp"
#include "app/terminal/skipped_output.hpp"

namespace vorl::app::terminal {

// The rows the terminal tab keeps above its screen: output a page fell
// behind on is dropped only where the page would have pushed it out anyway.
inline constexpr std::size_t kPageScrollback = 5000;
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
  // Paced subscriber with kPacedQueuedPieces still queued has the output
  // from then on held for it until its queue is empty; it then gets one
  // Output of all of it (SkippedOutput::shown), once kSkippedAtLeast has
  // passed. Only rows beyond its scrollback and screen are dropped, the
  // oldest first. While output still comes, it goes on being held, one such
  // Output a frame: a page that fell behind a flood is not sent what it
  // would only scroll past.
  void broadcast(ShellOutputEvent event, bool startup);
  // A Ctrl+C's cut: what every subscriber has still to be sent down to the
  // screen's last `rows` rows, and `backlog`, output not yet broadcast, as
  // a reset, a note of the rest and the same rows, from the modes in force
  // where they begin.
  [[nodiscard]] std::string cut_backlog(std::string_view backlog, std::uint16_t rows);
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
  // Once the subscriber has taken its queue and kSkippedAtLeast has passed:
  // sends it what it missed, and goes on skipping for it while output comes.
  void release_when_caught_up(Subscriber& subscriber);
  // Sends the subscriber what it missed and ends its skipping, queue or not.
  void release_now(Subscriber& subscriber);
  void start_skipping(Subscriber& subscriber, std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  SkippedOutput start_up_{SequenceScanner(), SkippedOutput::kKeptRows};
  SequenceScanner stream_;  // where the page's parser stands after all output so far
  bool at_line_start_ = true;  // the output so far ends with a line feed
  std::uint16_t rows_ = 25;
  std::chrono::steady_clock::time_point last_output_;
  std::vector<Subscriber> subscribers_;
};

}  // namespace vorl::app::terminal
