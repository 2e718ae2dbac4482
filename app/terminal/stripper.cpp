// A terminal parser's states, reduced to what is needed to drop sequences:
// nothing is interpreted except the OSC 133 payloads that the shell's rc file
// prints.
#include "app/terminal/stripper.hpp"

#include "base/utf8.hpp"

namespace vorl::app::terminal {
namespace {

constexpr char32_t kBel = 0x07;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
constexpr char32_t kEsc = 0x1B;
constexpr char32_t kDel = 0x7F;
// A C1 control is matched as a decoded character, two bytes in UTF-8: C2 9B is kC1Csi, while a
// lone 9B byte is ill-formed and reaches the states as U+FFFD.
constexpr char32_t kC1Dcs = 0x90, kC1Sos = 0x98, kC1Csi = 0x9B, kC1St = 0x9C, kC1Osc = 0x9D,
                   kC1Pm = 0x9E, kC1Apc = 0x9F;

// Our marks are short; a longer OSC is never one of them.
constexpr std::size_t kMaxPayload = 256;
// The semicolon is part of the match, so an OSC reading "1330;x" is no mark; neither is "0;133;t",
// which doesn't begin with the prefix.
constexpr std::string_view kMarkPrefix = "133;";

bool is_plain_ascii(unsigned char byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\n'; }
bool is_c0(char32_t c) { return c < 0x20; }
bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

// Appends to `out` without clearing it, and a mark's offset counts from the start of out.text. One
// `out` kept across pieces therefore gives offsets in the whole stream, a fresh one offsets in
// that piece. The parser's state stays in the members between calls, which is how a split sequence
// goes on.
void TerminalStripper::feed(std::string_view text, StrippedText& out) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Plain runs are copied whole only in Ground: in any other state the same bytes are
    // parameters, final bytes or payload and must go through step().
    if (state_ == State::Ground && is_plain_ascii(byte)) {
      std::size_t end = at + 1;
      while (end < text.size() && is_plain_ascii(static_cast<unsigned char>(text[end]))) ++end;
      out.text.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    if (byte < 0x80) {
      step(byte, text.substr(at, 1), out);
      ++at;
      continue;
    }
    const base::DecodedChar c = base::decode_char(text.substr(at));
    const std::string_view bytes = c.valid ? text.substr(at, c.length) : base::kReplacementUtf8;
    step(c.valid ? c.code_point : base::kReplacementChar, bytes, out);
    at += c.length;
  }
}

StrippedText TerminalStripper::feed(std::string_view text) {
  StrippedText out;
  feed(text, out);
  return out;
}

void TerminalStripper::step(char32_t c, std::string_view bytes, StrippedText& out) {
  switch (state_) {
    case State::Ground:
      ground(c, bytes, out);
      return;
    case State::Escape:
      escape(c, bytes, out);
      return;
    case State::EscapeIntermediate:
    case State::Csi: {
      // The two states differ only in which bytes go on with the sequence. 0x30 to 0x3F are
      // parameters in a CSI but final bytes after an intermediate: in ESC # 8 the 8 ends the
      // sequence.
      const bool csi = state_ == State::Csi;
      if (c == kCan || c == kSub) {
        state_ = State::Ground;
      } else if (c == kEsc) {
        state_ = State::Escape;
      } else if (is_c0(c) || c == kDel) {
        // executed (here: dropped) without leaving the sequence
      } else if (c >= 0x20 && c <= (csi ? 0x3F : 0x2F)) {
        // parameters and intermediates
      } else if (c < 0x7F) {
        state_ = State::Ground;  // the final byte
      } else {
        // Ground is set before the call because ground() may itself move on, to Csi on a C1 CSI
        // for example; set afterwards, it would undo that.
        state_ = State::Ground;  // not part of any sequence: read it afresh
        ground(c, bytes, out);
      }
      return;
    }
    case State::OscString:
    case State::ControlString:
      string_char(c, bytes, out);
      return;
    case State::StringEscape:
      // The ESC has ended the string whatever follows it, so its mark is recorded before the next
      // character is read. ESC [ here closes the OSC and opens a CSI.
      end_string(out);
      if (c == '\\') {
        state_ = State::Ground;
      } else {
        escape(c, bytes, out);
      }
      return;
  }
}

void TerminalStripper::ground(char32_t c, std::string_view bytes, StrippedText& out) {
  if (c == '\n') {
    out.text.push_back('\n');
  } else if (c == kEsc) {
    state_ = State::Escape;
  } else if (c == kC1Csi) {
    state_ = State::Csi;
  } else if (c == kC1Osc) {
    begin_string(true);
  } else if (c == kC1Dcs || c == kC1Sos || c == kC1Pm || c == kC1Apc) {
    begin_string(false);
  } else if (!is_c0(c) && c != kDel && !is_c1(c)) {
    out.text.append(bytes);
  }
}

void TerminalStripper::escape(char32_t c, std::string_view bytes, StrippedText& out) {
  // Needed when the call comes from StringEscape: a dropped control such as CR leaves the state
  // set here, and the next character must be read as following an ESC.
  state_ = State::Escape;
  if (c == '[') {
    state_ = State::Csi;
  } else if (c == ']') {
    begin_string(true);
  } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
    begin_string(false);
  } else if (c >= 0x20 && c <= 0x2F) {
    state_ = State::EscapeIntermediate;
  } else if ((c >= 0x30 && c < 0x7F) || c == kCan || c == kSub) {
    state_ = State::Ground;
  } else if (c == kEsc || is_c0(c) || c == kDel) {
    // another ESC restarts; other controls are dropped
  } else {
    state_ = State::Ground;
    ground(c, bytes, out);
  }
}

void TerminalStripper::string_char(char32_t c, std::string_view bytes, StrippedText& out) {
  if ((c == kBel && osc_) || c == kC1St) {
    end_string(out);
    state_ = State::Ground;
  } else if (c == kEsc) {
    state_ = State::StringEscape;
  } else if (c == kCan || c == kSub) {
    // The payload goes without end_string(), which would report a mark already begun with "133;".
    osc_ = false;  // cancelled: no mark
    payload_.clear();
    state_ = State::Ground;
  } else if (is_c0(c) || c == kDel) {
    // ignored inside strings
  } else if (osc_ && !payload_cut_) {
    // The limit counts the "133;" too, so at most 252 bytes can follow it. Past that, payload_cut_
    // stops the gathering, but the state stays, so the rest of the string is still dropped up to
    // its terminator.
    if (payload_.size() + bytes.size() > kMaxPayload) {
      payload_cut_ = true;
      payload_.clear();
    } else {
      payload_.append(bytes);
    }
  }
}

void TerminalStripper::begin_string(bool osc) {
  state_ = osc ? State::OscString : State::ControlString;
  osc_ = osc;
  // end_string() leaves this flag alone, so without the reset one overlong OSC would hide the
  // marks after it.
  payload_cut_ = false;
  payload_.clear();
}

// Also called for strings that are no OSC; osc_ is false for those, so they leave no mark.
void TerminalStripper::end_string(StrippedText& out) {
  if (osc_ && !payload_cut_ && payload_.starts_with(kMarkPrefix)) {
    out.marks.push_back({out.text.size(), payload_.substr(kMarkPrefix.size())});
  }
  osc_ = false;
  payload_.clear();
}

// A sequence left unfinished at the end of `text` is dropped with the parser that was reading it.
std::string strip_terminal_codes(std::string_view text) {
  TerminalStripper stripper;
  return stripper.feed(text).text;
}

}  // namespace vorl::app::terminal
