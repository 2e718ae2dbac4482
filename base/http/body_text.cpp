// Charset decoding of body text: UTF-8 through base/utf8, the rest through iconv.
#include "base/http/body_text.hpp"

#include <cerrno>
#include <iconv.h>

#include "base/utf8.hpp"

namespace vorl::base::http {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Matches lowercase only, which is how charset_of() returns a label.
bool is_utf8_label(std::string_view charset) { return charset == "utf-8" || charset == "utf8"; }

// Converts with iconv, replacing each byte it cannot convert with U+FFFD; nothing
// when iconv does not know the charset.
std::optional<std::string> iconv_to_utf8(std::string_view body, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // iconv moves in and dst forward and lowers the counts, so the next round resumes where this
    // one stopped. What it converted before an error is in the buffer and is kept.
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    // E2BIG only means the buffer is full; the next round starts with an empty one.
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += base::kReplacementUtf8;
    if (errno == EINVAL) break;  // an incomplete sequence at the end
    // Skips one byte of an invalid sequence, then resets the shift state so that decoding can
    // start again at the next byte.
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A last call without input writes out what the converter still holds.
  char* dst = buffer;
  std::size_t dst_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, dst - buffer);
  iconv_close(cd);
  return out;
}

}  // namespace

std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    std::size_t end = rest.find(';');
    std::string_view param = trim_blanks(rest.substr(0, end));
    // Moves on before the checks below, so each continue reaches the next parameter. In
    // "a/b;x=1;charset=y" pos goes from 3 to 3 + 1 + 3 = 7, the second semicolon.
    pos = end == std::string_view::npos ? end : pos + 1 + end;
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name;
    for (char c : trim_blanks(param.substr(0, eq))) name += ascii_lower(c);
    if (name != "charset") continue;
    std::string_view value = trim_blanks(param.substr(eq + 1));
    // The size check keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    std::string charset;
    for (char c : value) charset += ascii_lower(c);
    return charset;
  }
  return std::nullopt;
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::optional<std::string> charset;
  // A byte order mark outranks the header and is removed from the text. For UTF-8 the charset
  // stays unset, which leads to the last line.
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    body.remove_prefix(2);
    charset = "utf-16le";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    charset = "utf-16be";
  } else {
    charset = charset_of(content_type);
  }
  // A charset iconv does not know falls through, and the body is then treated as UTF-8.
  if (charset && !charset->empty() && !is_utf8_label(*charset))
    if (auto text = iconv_to_utf8(body, *charset)) return *text;
  return base::to_valid_utf8(body);
}

}  // namespace vorl::base::http
