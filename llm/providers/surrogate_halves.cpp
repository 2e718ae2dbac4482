// Marking lone UTF-16 halves in stream payloads and joining them across deltas.
#include "llm/providers/surrogate_halves.hpp"

#include "base/utf8.hpp"

namespace vorl::llm::providers {
namespace {

// U+FDD0 is a noncharacter, set aside by Unicode for a program's own use.
constexpr std::string_view kMarkUtf8 = "\xEF\xB7\x90";
constexpr std::uint16_t kMarkedMark = 0xFDD0;
constexpr std::size_t kMarkSize = kMarkUtf8.size() + 4;  // the noncharacter, four hex digits

constexpr bool is_high(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at `at`, if there are four.
std::optional<std::uint16_t> hex4(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < 4) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// The unit of the escape "\uXXXX" at `at`, if one is there.
std::optional<std::uint16_t> escape_at(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "\\u") return std::nullopt;
  return hex4(text, at + 2);
}

// The unit a mark at `at` stands for, if a mark is there.
std::optional<std::uint16_t> mark_at(std::string_view text, std::size_t at) {
  if (text.substr(at, kMarkUtf8.size()) != kMarkUtf8) return std::nullopt;
  return hex4(text, at + kMarkUtf8.size());
}

void append_marked(std::string& out, std::uint16_t unit) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\ufdd0";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

char32_t joined(std::uint16_t high, std::uint16_t low) {
  return 0x10000 + (static_cast<char32_t>(high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace

std::string_view readable_payload(std::string_view payload, std::string& storage) {
  if (payload.find('\\') == std::string_view::npos && payload.find(kMarkUtf8) == std::string_view::npos) {
    return payload;
  }
  storage.clear();
  std::size_t copied = 0;
  bool marked = false;
  auto mark = [&](std::size_t from, std::size_t to, std::uint16_t unit) {
    storage.append(payload, copied, from - copied);
    append_marked(storage, unit);
    copied = to;
    marked = true;
  };
  // A backslash only begins an escape inside a string; elsewhere the reader
  // refuses the payload whatever is made of it.
  for (std::size_t i = 0; i < payload.size();) {
    if (payload.substr(i, kMarkUtf8.size()) == kMarkUtf8) {
      mark(i, i + kMarkUtf8.size(), kMarkedMark);
      i += kMarkUtf8.size();
      continue;
    }
    if (payload[i] != '\\') {
      ++i;
      continue;
    }
    const auto unit = escape_at(payload, i);
    if (!unit) {
      i += 2;  // a one-letter escape, or a broken one the reader reports
      continue;
    }
    const std::size_t end = i + 6;
    if (is_high(*unit)) {
      const auto next = escape_at(payload, end);
      if (next && is_low(*next)) {
        i = end + 6;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit) || *unit == kMarkedMark) mark(i, end, *unit);
    i = end;
  }
  if (!marked) return payload;
  storage.append(payload, copied);
  return storage;
}

std::string without_marks(std::string_view text) {
  HalvesJoiner joiner;
  std::string out = joiner.take(text);
  return out + joiner.flush();
}

std::string HalvesJoiner::take(std::string_view delta) {
  std::string out;
  std::size_t i = 0;
  if (high_ && !delta.empty()) {
    const auto low = mark_at(delta, 0);
    if (low && is_low(*low)) {
      base::append_code_point(out, joined(*high_, *low));
      i = kMarkSize;
    } else {
      out += base::kReplacementUtf8;
    }
    high_.reset();
  }
  while (i < delta.size()) {
    const std::size_t at = delta.find(kMarkUtf8, i);
    if (at == std::string_view::npos) {
      out.append(delta, i);
      break;
    }
    out.append(delta, i, at - i);
    const auto unit = mark_at(delta, at);
    if (!unit) {  // never made by the marking; kept as it came
      out += kMarkUtf8;
      i = at + kMarkUtf8.size();
      continue;
    }
    i = at + kMarkSize;
    if (*unit == kMarkedMark) {
      out += kMarkUtf8;
    } else if (is_high(*unit) && i == delta.size()) {
      high_ = *unit;
    } else {
      out += base::kReplacementUtf8;
    }
  }
  return out;
}

std::string HalvesJoiner::flush() {
  if (!high_) return {};
  high_.reset();
  return std::string(base::kReplacementUtf8);
}

}  // namespace vorl::llm::providers
