// Where a terminal's parser stands in the output it was sent: between
// sequences or inside one, and the DEC private modes (the alternate screen,
// the cursor's visibility, the keypad and mouse modes) that the output has
// set so far. Output that is cut must be cut between sequences, and what
// follows a cut must leave the terminal in the modes the skipped part left.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace vorl::app::terminal {

// Mode number to set (true) or reset (false), as far as the output said.
using PrivateModes = std::map<int, bool>;

// Not thread-safe; copyable, so that a point in the stream can be kept.
class SequenceScanner {
 public:
  void feed(std::string_view text);
  void step(char byte);
  [[nodiscard]] bool between_sequences() const { return state_ == State::Ground; }
  [[nodiscard]] const PrivateModes& private_modes() const { return modes_; }

 private:
  enum class State { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

  void escape(char byte);
  void csi(char byte);
  void apply_modes(bool set);

  State state_ = State::Ground;
  std::string params_;  // of the CSI being read
  bool intermediate_ = false;
  bool osc_ = false;  // the open string is an OSC
  PrivateModes modes_;
};

// The sequences that take a terminal in modes `before` to modes `after`;
// a mode `before` never named is taken as the terminal's default.
[[nodiscard]] std::string modes_change(const PrivateModes& before, const PrivateModes& after);

}  // namespace vorl::app::terminal
