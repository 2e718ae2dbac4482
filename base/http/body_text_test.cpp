// Body text by charset: byte-order marks first, then the Content-Type, then UTF-8.
#include "base/http/body_text.hpp"

#include <gtest/gtest.h>

namespace vorl::base::http {
namespace {

// Both tests are tables of literal bytes and expected results. The first feeds a body and a
// Content-Type to decode_body_text and compares the UTF-8 it returns byte for byte; the second
// checks how charset_of picks out the parameter that steers that decoding.
TEST(HttpBodyText, DecodesByBomThenCharsetThenUtf8) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string text;
  };
  // Bodies with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. In the UTF-16LE row, AC 20 is the unit 0x20AC, the euro sign, so E2 82 AC is
  // expected. The cut-off sequence E2 82 yields one U+FFFD, not two.
  const std::vector<Case> cases = {
      {"no charset is UTF-8", "h\xC3\xA9", "application/json", "h\xC3\xA9"},
      {"malformed UTF-8 is replaced", "a\xE2\x82z\xFF", "text/plain", "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"latin-1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"quoted, spaced, upper case", "caf\xE9", "text/plain ; Charset=\"latin1\"", "caf\xC3\xA9"},
      {"windows-1252 euro", "\x80", "text/html; charset=windows-1252", "\xE2\x82\xAC"},
      {"shift_jis", "\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},
      {"utf-16le by charset", std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
      {"unknown charset falls back to UTF-8", "h\xC3\xA9", "text/plain; charset=x-nonsense", "h\xC3\xA9"},
      {"bytes invalid in the charset are replaced", "a\x80z", "text/plain; charset=us-ascii",
       "a\xEF\xBF\xBDz"},
      {"UTF-8 BOM wins over the charset", "\xEF\xBB\xBF\xC3\xA9", "text/plain; charset=latin1", "\xC3\xA9"},
      {"UTF-16LE BOM", std::string("\xFF\xFEh\0\xAC\x20", 6), "application/json", "h\xE2\x82\xAC"},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0h", 4), "text/plain; charset=utf-8", "h"},
      {"odd UTF-16 tail is replaced", std::string("\xFF\xFEh\0x", 5), "", "h\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text);
  }
}

TEST(HttpBodyText, CharsetParameter) {
  EXPECT_EQ(charset_of("text/plain; format=flowed; charset=UTF-8"), "utf-8");
  EXPECT_EQ(charset_of("text/plain"), std::nullopt);
  // The parameter name must match as a whole; a longer name that starts with "charset" does not
  // count.
  EXPECT_EQ(charset_of("text/plain; charsetx=a"), std::nullopt);
}

}  // namespace
}  // namespace vorl::base::http
