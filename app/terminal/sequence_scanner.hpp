// Where a terminal's parser stands in the output it was sent: between
// sequences or inside one, and the DEC private modes (the alternate screen,
// the cursor, the keypad and mouse modes) that the output has set so far.
// Output that is cut must be cut between sequences, and what follows a cut
// must leave the terminal in the modes the skipped part left.
//
//   SequenceScanner stream;
//   stream.feed(output);              // every piece, in the order the page gets it
//   SequenceScanner at_cut = stream;  // a copy keeps this point of the stream
//   stream.feed(more);
//   stream.between_sequences();       // true: a cut here splits no sequence
//   modes_change(at_cut.private_modes(), stream.private_modes());
//                                     // takes a page left at the cut to these modes
//
// It follows the page's own parser (the VT500 state machine, the 8-bit
// controls among the characters included) and holds what that parser holds
// at most: a sequence that never ends costs no memory, however long.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorl::app::terminal {

// The private modes a page must be told again after a cut, each as the
// output last set it (or never named). Other modes are not kept.
class PrivateModes {
 public:
  // The alternate screens first: the others then apply to the screen the
  // output ended on.
  static constexpr std::array<int, 19> kKept = {47,   1047, 1049, 1,    6,    7,    25,   45,   66,  9,
                                                1000, 1002, 1003, 1004, 1005, 1006, 1015, 1016, 2004};

  PrivateModes() = default;
  PrivateModes(std::initializer_list<std::pair<int, bool>> modes);

  void set(int mode, bool on);
  [[nodiscard]] std::optional<bool> get(int mode) const;
  bool operator==(const PrivateModes&) const = default;

 private:
  static constexpr std::int8_t kNeverNamed = -1;
  std::array<std::int8_t, kKept.size()> values_ = filled();
  static constexpr std::array<std::int8_t, kKept.size()> filled() {
    std::array<std::int8_t, kKept.size()> values{};
    values.fill(kNeverNamed);
    return values;
  }
};

// Not thread-safe; small and of a fixed size, so that a point in the stream
// can be kept.
class SequenceScanner {
 public:
  // As the page's parser: at most this many parameters, each capped.
  static constexpr std::size_t kMaxParams = 32;
  static constexpr std::uint32_t kMaxParamValue = 0x7FFFFFFF;

  void feed(std::string_view text);
  void step(char byte);
  [[nodiscard]] bool between_sequences() const { return state_ == State::Ground && !lead_c2_; }
  [[nodiscard]] const PrivateModes& private_modes() const { return modes_; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    IgnoredString,  // SOS, PM, APC
  };

  // One character as the page's parser takes it: its code below 0xA0, or
  // kOtherCharacter for every other.
  void take(std::uint32_t code);
  [[nodiscard]] static State next(State state, std::uint32_t code);
  void param(char byte);
  void dispatch(char final_byte);

  State state_ = State::Ground;
  bool lead_c2_ = false;  // a UTF-8 0xC2 whose character (a C1 control?) is not known yet
  bool private_ = false;  // the CSI began with '?'
  bool in_sub_param_ = false;
  bool past_params_ = false;  // more parameters came than are kept
  std::uint8_t param_count_ = 0;
  std::array<std::uint32_t, kMaxParams> params_{};
  PrivateModes modes_;
};

// The sequences that take a terminal in modes `before` to modes `after`;
// a mode `before` never named is taken as the terminal's default.
[[nodiscard]] std::string modes_change(const PrivateModes& before, const PrivateModes& after);

}  // namespace vorl::app::terminal
