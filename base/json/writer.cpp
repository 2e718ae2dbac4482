// The JSON writer and string escaping.
#include "base/json/writer.hpp"

#include <charconv>

#include "base/json/float_format.hpp"
#include "base/json/string_bytes.hpp"
#include "base/utf8.hpp"

namespace vorl::base::json {
namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(buf, 6);
    }
  }
}

}  // namespace

// run is the start of the bytes not yet copied. Bytes that stay as they are only move i, and are
// appended in one piece when something must be replaced or the text ends. For a"b, the quote at 1
// flushes a, its escape follows, run becomes 2, and the last append adds b.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const std::size_t n = text.size();
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    const StringByte byte = kStringBytes[c];
    if (byte == kPlainByte) {
      ++i;
      continue;
    }
    if (byte == kUtf8Byte) {
      DecodedChar d = decode_char(text.substr(i));
      if (d.valid) {
        i += d.length;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += kReplacementUtf8;
      // An ill-formed sequence is skipped by the decoder's length, so E2 82 at the end of a text
      // gives one replacement, not two.
      i += d.length;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}

// The indent follows the number of open containers, so open pushes after its bracket is written
// and close pops before calling this.
void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// Runs ahead of each key and value. A value after a key needs nothing, as key() has already placed
// the comma and the indent; nor does a value outside containers.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

// An empty container gets no line break, which keeps {} and [] together in the pretty style.
void Writer::close(char bracket) {
  bool had_items = false;
  if (!has_items_.empty()) {
    had_items = has_items_.back();
    has_items_.pop_back();
  }
  if (style_ == Style::Pretty && had_items) newline_indent();
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out_.append(buf, end);
}

void Writer::float64(double value) {
  before_value();
  append_f64(out_, value);
}

void Writer::float32(float value) {
  before_value();
  append_f32(out_, value);
}

void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

}  // namespace vorl::base::json
