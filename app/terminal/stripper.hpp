// Removes terminal codes from console text the way a terminal's parser reads
// them (ECMA-48: CSI, OSC, DCS/SOS/PM/APC strings, other escapes, C0 and C1
// controls), keeping printable characters and line feeds only. Incremental:
// a sequence split between two pieces of text is recognised whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::app::terminal {

// An OSC 133 sequence (the shell's command marks) met in the text.
struct ShellMark {
  std::size_t offset = 0;  // where it stood in the stripped text
  std::string payload;     // what followed "133;", up to the terminator
  bool operator==(const ShellMark&) const = default;
};

struct StrippedText {
  std::string text;
  std::vector<ShellMark> marks;  // in order of offset
};

// Not thread-safe; one per stream. Input is UTF-8; an ill-formed byte reads as
// U+FFFD, so the output is always valid. A character must not be split between
// two calls (the stream's Utf8Decoder sees to that).
class TerminalStripper {
 public:
  void feed(std::string_view text, StrippedText& out);
  [[nodiscard]] StrippedText feed(std::string_view text);

 private:
  enum class State {
    Ground,
    Escape,
    EscapeIntermediate,
    Csi,
    OscString,
    ControlString,  // DCS, SOS, PM, APC: ended by ST only
    StringEscape,   // ESC inside a string: ST, or the start of a new sequence
  };

  void step(char32_t c, std::string_view bytes, StrippedText& out);
  void ground(char32_t c, std::string_view bytes, StrippedText& out);
  void escape(char32_t c, std::string_view bytes, StrippedText& out);
  void string_char(char32_t c, std::string_view bytes, StrippedText& out);
  void begin_string(bool osc);
  void end_string(StrippedText& out);

  State state_ = State::Ground;
  bool osc_ = false;           // the open string is an OSC
  bool payload_cut_ = false;   // the OSC was too long to be one of ours
  std::string payload_;
};

// The whole text stripped at once, marks dropped.
[[nodiscard]] std::string strip_terminal_codes(std::string_view text);

}  // namespace vorl::app::terminal
