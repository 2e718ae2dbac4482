// The addresses browser_open takes and refuses; the accepted ones checked
// against the WHATWG parser of Node where it is installed.
#include "app/browser/open_address.hpp"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/json/writer.hpp"

namespace vorl::app::browser {
namespace {

// Node's `new URL(text).href`, or none without Node.
std::optional<std::string> node_href(const std::string& text) {
  std::string literal;
  // A JSON string is also a valid JavaScript literal, so quotes and backslashes in the address
  // cannot end the expression early.
  base::json::append_json_string(literal, text);
  std::string quoted;
  for (char c : "process.stdout.write(new URL(" + literal + ").href)") {
    if (c == '\0') break;
    if (c == '\'') {
      // A single-quoted shell word cannot contain an apostrophe, so the word is closed, an escaped
      // one added and the word reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  FILE* pipe = popen(("node -e '" + quoted + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The exit status is nonzero both when the shell finds no Node and when new URL throws, so none
  // alone does not tell the two apart.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

TEST(OpenAddressTest, TakesWebAddressesInTheFormBrowsersLoad) {
  struct Case {
    const char* text;
    const char* href;
  };
  // Each row exercises a step of the normal form: letter case, default ports, outer blanks, the
  // added slash. Others must come through unchanged, such as the escapes, the login, the IPv6 host
  // and the bare "?".
  const Case cases[] = {
      {"http://Example.COM", "http://example.com/"},
      {"HTTPS://example.com:443/a/b?c=d#e", "https://example.com/a/b?c=d#e"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"  https://example.com/path  ", "https://example.com/path"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"https://example.com/a%20b?q=%C3%A9", "https://example.com/a%20b?q=%C3%A9"},
      {"http://[::1]:3000/", "http://[::1]:3000/"},
      {"https://example.com/?", "https://example.com/?"},
      {"about:blank", "about:blank"},
  };
  // One address known to be valid shows whether Node is there. Without it the fixed expectations
  // are still checked and only the comparison is left out.
  const bool have_node = node_href("http://a/").has_value();
  for (const auto& c : cases) {
    auto address = parse_open_address(c.text);
    ASSERT_TRUE(address) << c.text << ": " << address.error();
    EXPECT_EQ(*address, c.href) << c.text;
    if (have_node) {
      // With Node known to work, an empty result means it refused the address, and that fails the
      // comparison too.
      EXPECT_EQ(node_href(c.text), *address) << c.text;
    }
  }
}

// Addresses both parsers take, and where they part ways: backslashes for
// slashes and a missing "//" are refused here, a numeric IPv4 host is left
// for the engine to read, and a second "@" in the login is not escaped.
TEST(OpenAddressTest, RecordsWhereTheWhatwgParserWritesAnAddressOtherwise) {
  struct Case {
    const char* text;
    const char* ours;
    const char* whatwg;
  };
  // Refusals share the column with addresses by starting with "error: ". Rows with equal columns
  // show both parsers agreeing on escapes, dot segments and international hosts.
  const Case cases[] = {
      {"http://example.com/a b", "http://example.com/a%20b", "http://example.com/a%20b"},
      {"http:\\\\example.com\\a", "error: empty host", "http://example.com/a"},
      {"http:example.com", "error: empty host", "http://example.com/"},
      {"http://0x7f.1/", "http://0x7f.1/", "http://127.0.0.1/"},
      {"http://ex%41mple.com/", "http://example.com/", "http://example.com/"},
      {"http://m\xC3\xBCnchen.de/", "http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de/"},
      {"http://example.com/\xC3\xA4?\xC3\xB6#\xC3\xBC", "http://example.com/%C3%A4?%C3%B6#%C3%BC", "http://example.com/%C3%A4?%C3%B6#%C3%BC"},
      {"http://example.com/./a/../b", "http://example.com/b", "http://example.com/b"},
      {"http://example.com:/x", "http://example.com/x", "http://example.com/x"},
      {"https://example.com?x", "https://example.com/?x", "https://example.com/?x"},
      {"http://a@b@example.com/", "http://a@b@example.com/", "http://a%40b@example.com/"},
  };
  const bool have_node = node_href("http://a/").has_value();
  for (const auto& c : cases) {
    auto address = parse_open_address(c.text);
    EXPECT_EQ(address ? *address : "error: " + address.error(), c.ours) << c.text;
    if (have_node) {
      // The last column is checked only against Node itself, so a wrong entry there goes unnoticed
      // on a machine without it.
      EXPECT_EQ(node_href(c.text), c.whatwg) << c.text;
    }
  }
}

TEST(OpenAddressTest, RefusesWhatIsNoWebAddress) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The rows cover the refusals in turn: no scheme, no host, a port above 65535 or not a number,
  // then schemes outside the allowed ones. "about:config" shows that the about scheme alone is not
  // enough.
  const Case cases[] = {
      {"news", "relative URL without a base"},
      {"example.com/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"http://example.com:8x/", "invalid port number"},
      {"file:///etc/passwd", "only http, https and about:blank can be opened"},
      {"javascript:alert(1)", "only http, https and about:blank can be opened"},
      {"data:text/html,x", "only http, https and about:blank can be opened"},
      {"vorl://app/", "only http, https and about:blank can be opened"},
      {"about:config", "only http, https and about:blank can be opened"},
  };
  for (const auto& c : cases) {
    auto address = parse_open_address(c.text);
    // The address in the message is read only if parsing succeeded, which is the only case in
    // which this assertion fails.
    ASSERT_FALSE(address) << c.text << " gave " << *address;
    EXPECT_EQ(address.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace vorl::app::browser
