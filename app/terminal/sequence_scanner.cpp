// The page's parser reduced to its states, its parameters and the kept modes.
#include "app/terminal/sequence_scanner.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vorl::app::terminal {
namespace {

constexpr std::uint32_t kEscape = 0x1b;
// Every character from U+00A0 on is one and the same to the parser.
constexpr std::uint32_t kOtherCharacter = 0xa0;
// A UTF-8 lead byte whose character may be a C1 control (U+0080 to U+009F).
constexpr unsigned char kC1Lead = 0xc2;

bool within(std::uint32_t code, std::uint32_t low, std::uint32_t high) { return code >= low && code <= high; }

// C0 controls a sequence carries out or ignores, and stays in.
bool executes(std::uint32_t code) { return code < 0x20 && code != 0x18 && code != 0x1a && code != kEscape; }

// Set in a terminal that was never told otherwise: autowrap, the cursor shown.
bool default_of(int mode) { return mode == 7 || mode == 25; }

std::size_t index_of(int mode) {
  return static_cast<std::size_t>(std::ranges::find(PrivateModes::kKept, mode) - PrivateModes::kKept.begin());
}

}  // namespace

PrivateModes::PrivateModes(std::initializer_list<std::pair<int, bool>> modes) {
  for (const auto& [mode, on] : modes) set(mode, on);
}

void PrivateModes::set(int mode, bool on) {
  if (const std::size_t at = index_of(mode); at < values_.size()) values_[at] = on ? 1 : 0;
}

std::optional<bool> PrivateModes::get(int mode) const {
  const std::size_t at = index_of(mode);
  if (at == values_.size() || values_[at] == kNeverNamed) return std::nullopt;
  return values_[at] == 1;
}

void SequenceScanner::feed(std::string_view text) {
  while (!text.empty()) {
    // Between sequences only ESC and the lead byte of a C1 control matter:
    // plain text is passed over.
    if (between_sequences()) {
      std::size_t next = text.find(static_cast<char>(kEscape));
      next = std::min(next, text.substr(0, next).find(static_cast<char>(kC1Lead)));
      if (next == std::string_view::npos) return;
      text.remove_prefix(next);
    }
    step(text.front());
    text.remove_prefix(1);
  }
}

void SequenceScanner::step(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (lead_c2_) {
    lead_c2_ = false;
    if (within(code, 0x80, 0x9f)) return take(code);
    // U+00A0 to U+00BF, or a broken character the page shows as U+FFFD.
    take(kOtherCharacter);
    if (within(code, 0xa0, 0xbf)) return;
  }
  if (code < 0x80) return take(code);
  if (code == kC1Lead) {
    lead_c2_ = true;
    return;
  }
  // Every byte of any other character: once or four times, the same state.
  take(kOtherCharacter);
}

void SequenceScanner::take(std::uint32_t code) {
  const State before = state_;
  state_ = next(before, code);
  if (state_ == State::CsiEntry) {
    private_ = false;
    in_sub_param_ = false;
    past_params_ = false;
    param_count_ = 0;
  }
  if (before == State::CsiEntry && code == '?') private_ = true;
  if ((before == State::CsiEntry || before == State::CsiParam) && state_ == State::CsiParam) {
    param(static_cast<char>(code));
  }
  if ((before == State::CsiEntry || before == State::CsiParam) && state_ == State::Ground && within(code, 0x40, 0x7e)) {
    dispatch(static_cast<char>(code));
  }
}

// The VT500 parser's table, as the page's terminal has it.
SequenceScanner::State SequenceScanner::next(State state, std::uint32_t code) {
  // Anywhere.
  if (code == 0x18 || code == 0x1a || code == 0x9c || within(code, 0x80, 0x8f) || within(code, 0x91, 0x97) ||
      code == 0x99 || code == 0x9a) {
    return State::Ground;
  }
  if (code == kEscape) return State::Escape;
  if (code == 0x9b) return State::CsiEntry;
  if (code == 0x9d) return State::OscString;
  if (code == 0x90) return State::DcsEntry;
  if (code == 0x98 || code == 0x9e || code == 0x9f) return State::IgnoredString;
  // From here on, a code below 0x80 or kOtherCharacter.
  const bool other = code == kOtherCharacter;
  switch (state) {
    case State::Ground:
      return State::Ground;
    case State::Escape:
      if (executes(code) || code == 0x7f) return state;
      if (code == '[') return State::CsiEntry;
      if (code == ']') return State::OscString;
      if (code == 'P') return State::DcsEntry;
      if (code == 'X' || code == '^' || code == '_') return State::IgnoredString;
      if (within(code, 0x20, 0x2f)) return State::EscapeIntermediate;
      return State::Ground;
    case State::EscapeIntermediate:
      if (executes(code) || code == 0x7f || within(code, 0x20, 0x2f)) return state;
      return State::Ground;
    case State::CsiEntry:
    case State::CsiParam:
      if (executes(code) || code == 0x7f) return state;
      if (within(code, 0x30, 0x3b)) return State::CsiParam;
      if (within(code, 0x3c, 0x3f)) return state == State::CsiEntry ? State::CsiParam : State::CsiIgnore;
      if (within(code, 0x20, 0x2f)) return State::CsiIntermediate;
      return State::Ground;
    case State::CsiIntermediate:
      if (executes(code) || code == 0x7f || within(code, 0x20, 0x2f)) return state;
      if (within(code, 0x30, 0x3f)) return State::CsiIgnore;
      return State::Ground;
    case State::CsiIgnore:
      if (executes(code) || other || within(code, 0x20, 0x3f) || code == 0x7f) return state;
      return State::Ground;
    case State::OscString:
      return code == 0x07 ? State::Ground : state;
    case State::DcsEntry:
    case State::DcsParam:
    case State::DcsIntermediate:
      if (executes(code) || code == 0x7f) return state;
      if (within(code, 0x40, 0x7e)) return State::DcsPassthrough;
      if (within(code, 0x20, 0x2f)) return State::DcsIntermediate;
      if (state == State::DcsIntermediate && within(code, 0x30, 0x3f)) return State::DcsIgnore;
      if (within(code, 0x30, 0x3b)) return State::DcsParam;
      if (within(code, 0x3c, 0x3f)) return state == State::DcsEntry ? State::DcsParam : State::DcsIgnore;
      return State::Ground;
    case State::DcsPassthrough:
    case State::DcsIgnore:
      return state;
    case State::IgnoredString:
      return other ? State::Ground : state;
  }
  return State::Ground;
}

void SequenceScanner::param(char byte) {
  if (byte == ';') {
    in_sub_param_ = false;
    if (param_count_ == 0) params_[param_count_++] = 0;
    // Past the last parameter kept, the page drops the digits.
    past_params_ = param_count_ == kMaxParams;
    if (!past_params_) params_[param_count_++] = 0;
    return;
  }
  if (byte == ':') in_sub_param_ = true;
  if (byte < '0' || byte > '9' || in_sub_param_ || past_params_) return;
  if (param_count_ == 0) params_[param_count_++] = 0;
  std::uint32_t& value = params_[param_count_ - 1];
  value = std::min<std::uint64_t>(std::uint64_t{value} * 10 + static_cast<std::uint32_t>(byte - '0'), kMaxParamValue);
}

void SequenceScanner::dispatch(char final_byte) {
  if (!private_ || (final_byte != 'h' && final_byte != 'l')) return;
  for (std::size_t at = 0; at < param_count_; ++at) {
    modes_.set(static_cast<int>(std::min<std::uint32_t>(params_[at], 100000)), final_byte == 'h');
  }
}

std::string modes_change(const PrivateModes& before, const PrivateModes& after) {
  std::string change;
  for (const int mode : PrivateModes::kKept) {
    const auto set = after.get(mode);
    if (!set || before.get(mode).value_or(default_of(mode)) == *set) continue;
    change += fmt::format("\x1b[?{}{}", mode, *set ? 'h' : 'l');
  }
  return change;
}

}  // namespace vorl::app::terminal
