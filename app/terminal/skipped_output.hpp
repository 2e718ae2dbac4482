// Output that a page fell too far behind to be sent, gathered as it comes:
// how much there was, and enough of its end to show the screen it left.
// The page is then sent, in its place, one line that says how much was
// skipped and the latest rows, in the modes the skipped part left.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/terminal/sequence_scanner.hpp"

namespace vorl::app::terminal {

// Not thread-safe.
class SkippedOutput {
 public:
  // More rows than any screen has: what is kept holds every screen's tail.
  static constexpr std::size_t kKeptRows = 1000;

  // `at_start`: the stream's parser where the skipped part begins.
  explicit SkippedOutput(const SequenceScanner& at_start);

  void add(std::string_view text);
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  // What the page is sent instead, for a screen of `rows` rows; `now`: the
  // stream's modes at the skipped part's end. When the rows hold all of it,
  // that is the output itself.
  [[nodiscard]] std::string shown(std::size_t rows, const PrivateModes& now) const;

 private:
  PrivateModes modes_before_;
  SequenceScanner lead_;  // through a sequence the skipped part began inside
  bool led_ = false;
  std::string recent_;  // the latest output, from a character start between sequences
  std::size_t bytes_ = 0;
};

// "[N bytes of output skipped]" as the page shows it.
[[nodiscard]] std::string skipped_note(std::size_t bytes);

}  // namespace vorl::app::terminal
