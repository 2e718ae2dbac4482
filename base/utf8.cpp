// UTF-8 decoding by the well-formed byte sequence table of the Unicode standard,
// with U+FFFD for each maximal subpart of an ill-formed sequence.
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "base/internal/utf8_validate.hpp"

namespace vorl::base {
namespace {

struct Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
  bool incomplete;  // the bytes so far fit a character but the text ended
};

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

Step step(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, true, false};
  std::size_t trail = 0;
  char32_t cp = 0;
  // The second byte's range is narrowed for E0/ED/F0/F4 so that overlongs,
  // surrogates and values past U+10FFFF fail at the earliest byte.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementChar, 1, false, false};
  }
  for (std::size_t i = 1; i <= trail; ++i) {
    if (i >= n) return {kReplacementChar, i, false, true};
    const unsigned char b = p[i];
    if (b < lo || b > hi) return {kReplacementChar, i, false, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, trail + 1, true, false};
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Appends the lossy decoding of `in` to `out` and returns the bytes consumed.
// Unless `final`, an incomplete character at the end is left unconsumed.
std::size_t decode_into(std::string& out, std::string_view in, bool final) {
  const unsigned char* p = bytes(in);
  const std::size_t n = in.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the well-formed bytes not yet copied
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Step s = step(p + i, n - i);
    if (s.valid) {
      i += s.length;
      continue;
    }
    if (s.incomplete && !final) break;
    out.append(in.data() + run, i - run);
    out += kReplacementUtf8;
    i += s.length;
    run = i;
  }
  out.append(in.data() + run, i - run);
  return i;
}

}  // namespace

DecodedChar decode_char(std::string_view text) {
  if (text.empty()) return {};
  const Step s = step(bytes(text), text.size());
  return {s.code_point, s.length, s.valid};
}

// The same byte ranges as step(), checked without building the code point:
// validation runs over whole files, so it is kept tight.
std::size_t valid_utf8_prefix(std::string_view text) {
  const unsigned char* p = bytes(text);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the bulk of most texts, are skipped a word at a time.
    for (std::uint64_t word = 0; i + sizeof word <= n; i += sizeof word) {
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080'8080'8080'8080u) != 0) break;
    }
    if (i == n) break;
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (i + 1 >= n || !is_continuation(p[i + 1])) break;
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (i + 2 >= n) break;
      const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
      if (p[i + 1] < lo || p[i + 1] > hi || !is_continuation(p[i + 2])) break;
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (i + 3 >= n) break;
      const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
      if (p[i + 1] < lo || p[i + 1] > hi || !is_continuation(p[i + 2]) ||
          !is_continuation(p[i + 3])) {
        break;
      }
      i += 4;
    } else {
      break;
    }
  }
  return i;
}

bool is_valid_utf8(std::string_view text) {
  bool answered = false;
  const bool valid = internal::validate_utf8_vectorized(bytes(text), text.size(), answered);
  return answered ? valid : valid_utf8_prefix(text) == text.size();
}

void append_valid_utf8(std::string& out, std::string_view text) { decode_into(out, text, true); }

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_valid_utf8(out, text);
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  if (!is_scalar_value(cp)) {
    out += kReplacementUtf8;
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_code_point(char32_t cp) {
  std::string out;
  append_code_point(out, cp);
  return out;
}

std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Find the start of the sequence that holds byte `max_bytes`; a character
  // is at most four bytes, so at most three continuation bytes precede it.
  std::size_t start = max_bytes;
  while (start > 0 && max_bytes - start < 3 && is_continuation(bytes(text)[start])) --start;
  const Step s = step(bytes(text) + start, text.size() - start);
  if (start + s.length <= max_bytes) return text.substr(0, max_bytes);
  return text.substr(0, start);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count && bytes < text.size(); ++i)
    bytes += decode_char(text.substr(bytes)).length;
  return text.substr(0, bytes);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += decode_char(text.substr(at)).length;
  return count;
}

void Utf8Decoder::feed(std::string_view chunk, std::string& out) {
  std::size_t pos = 0;
  // Complete (or reject) the held-back character one byte at a time.
  while (pending_len_ != 0 && pos < chunk.size()) {
    pending_[pending_len_++] = chunk[pos++];
    const Step s = step(reinterpret_cast<const unsigned char*>(pending_), pending_len_);
    if (s.incomplete) continue;
    if (s.valid) {
      out.append(pending_, pending_len_);
    } else {
      out += kReplacementUtf8;
      // The held bytes were a valid start, so only the byte just taken broke
      // the sequence; it begins the next character.
      if (s.length < pending_len_) --pos;
    }
    pending_len_ = 0;
  }
  const std::string_view rest = chunk.substr(pos);
  const std::size_t used = decode_into(out, rest, false);
  for (std::size_t i = used; i < rest.size(); ++i) pending_[pending_len_++] = rest[i];
}

std::string Utf8Decoder::feed(std::string_view chunk) {
  std::string out;
  feed(chunk, out);
  return out;
}

void Utf8Decoder::finish(std::string& out) {
  // A held-back prefix is one maximal subpart, hence one replacement.
  if (pending_len_ != 0) out += kReplacementUtf8;
  pending_len_ = 0;
}

std::string Utf8Decoder::finish() {
  std::string out;
  finish(out);
  return out;
}

}  // namespace vorl::base
