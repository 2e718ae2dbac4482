// A byte-wise ECMA-48 parser that keeps only its state and the private modes.
#include "app/terminal/sequence_scanner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace vorl::app::terminal {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kCancel = '\x18';
constexpr char kSubstitute = '\x1a';
constexpr char kBell = '\x07';

// The alternate screen's modes go first: the others then apply to the
// screen the output ended on.
constexpr std::array<int, 3> kScreenModes = {47, 1047, 1049};
// Set in a terminal that was never told otherwise: autowrap, the cursor shown.
bool default_of(int mode) { return mode == 7 || mode == 25; }

bool within(char byte, char low, char high) { return byte >= low && byte <= high; }

}  // namespace

void SequenceScanner::feed(std::string_view text) {
  while (!text.empty()) {
    // Between sequences only ESC matters: plain text is passed over.
    if (state_ == State::Ground) {
      const std::size_t next = text.find(kEscape);
      if (next == std::string_view::npos) return;
      text.remove_prefix(next);
    }
    step(text.front());
    text.remove_prefix(1);
  }
}

void SequenceScanner::step(char byte) {
  // Anywhere: CAN and SUB abandon a sequence, ESC starts one.
  if (byte == kCancel || byte == kSubstitute) {
    state_ = State::Ground;
    return;
  }
  switch (state_) {
    case State::Ground:
      if (byte == kEscape) state_ = State::Escape;
      return;
    case State::Escape:
      escape(byte);
      return;
    case State::EscapeIntermediate:
      if (byte == kEscape) state_ = State::Escape;
      else if (within(byte, '\x30', '\x7e')) state_ = State::Ground;
      return;
    case State::Csi:
      csi(byte);
      return;
    case State::String:
      if (byte == kEscape) state_ = State::StringEscape;
      else if (byte == kBell && osc_) state_ = State::Ground;  // BEL ends an OSC only
      return;
    case State::StringEscape:
      // ST ends the string; anything else begins a sequence of its own.
      if (byte == '\\') {
        state_ = State::Ground;
      } else {
        state_ = State::Escape;
        escape(byte);
      }
      return;
  }
}

void SequenceScanner::escape(char byte) {
  if (byte == kEscape) return;
  if (byte == '[') {
    state_ = State::Csi;
    params_.clear();
    intermediate_ = false;
  } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
    state_ = State::String;
    osc_ = byte == ']';
  } else if (within(byte, '\x20', '\x2f')) {
    state_ = State::EscapeIntermediate;
  } else if (within(byte, '\x30', '\x7e')) {
    state_ = State::Ground;
  }
  // C0 controls run inside the sequence and leave it open.
}

void SequenceScanner::csi(char byte) {
  if (byte == kEscape) {
    state_ = State::Escape;
  } else if (within(byte, '\x30', '\x3f')) {
    params_.push_back(byte);
  } else if (within(byte, '\x40', '\x7e')) {
    state_ = State::Ground;
    if (!intermediate_ && params_.starts_with('?') && (byte == 'h' || byte == 'l')) apply_modes(byte == 'h');
  } else if (within(byte, '\x20', '\x2f')) {
    intermediate_ = true;  // another sequence than a mode change
  }
}

void SequenceScanner::apply_modes(bool set) {
  std::string_view rest = std::string_view(params_).substr(1);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    const std::string_view param = rest.substr(0, end);
    int mode = 0;
    const auto [ptr, error] = std::from_chars(param.data(), param.data() + param.size(), mode);
    if (error == std::errc() && ptr == param.data() + param.size()) modes_[mode] = set;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

std::string modes_change(const PrivateModes& before, const PrivateModes& after) {
  std::string screens, others;
  for (const auto& [mode, set] : after) {
    const auto old = before.find(mode);
    if ((old == before.end() ? default_of(mode) : old->second) == set) continue;
    const bool screen = std::ranges::find(kScreenModes, mode) != kScreenModes.end();
    (screen ? screens : others) += fmt::format("\x1b[?{}{}", mode, set ? 'h' : 'l');
  }
  return screens + others;
}

}  // namespace vorl::app::terminal
