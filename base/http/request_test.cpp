// Request headers: replacing versus adding, and which bytes may go on the wire.
#include "base/http/request.hpp"

#include <gtest/gtest.h>

namespace vorl::base::http {
namespace {

TEST(HttpRequest, SetReplacesInPlaceAddKeepsEarlierValues) {
  Request r = Request::post("http://127.0.0.1/");
  r.add_header("Accept", "a").add_header("X-Key", "1").add_header("accept", "b");
  // "ACCEPT" matches the entries at 0 and 2: the first takes the new name and value, the other is
  // erased, and X-Key keeps its place.
  r.set_header("ACCEPT", "c");
  EXPECT_EQ(r.headers(), (std::vector<Header>{{"ACCEPT", "c"}, {"X-Key", "1"}}));
  // The second call swaps the body but finds a Content-Type already there, so "text/plain" is
  // dropped.
  r.set_body("{}", "application/json").set_body("[]", "text/plain");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body(), "[]");
}

TEST(HttpRequest, HeaderCheck) {
  struct Case {
    std::string name;
    std::string value;
    bool ok;
  };
  // The explicit length 3 keeps the NUL inside the string; built from the bare literal, it would
  // end at "a" and pass. The "caf\xC3\xA9" row shows that bytes above 0x7F are allowed.
  const std::vector<Case> cases = {
      {"Authorization", "Bearer sk-1\tx", true},
      {"User-Agent", "caf\xC3\xA9 ~ !", true},
      {"X-Empty", "", true},
      {"Authorization", "Bearer sk\r\nX-Evil: 1", false},
      {"Authorization", "Bearer sk\n", false},
      {"Authorization", std::string("a\0b", 3), false},
      {"Authorization", "a\x1f", false},
      {"Authorization", "a\x7f", false},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.value);
    auto checked = check_headers({{c.name, c.value}});
    EXPECT_EQ(checked.has_value(), c.ok);
    // error() may be read only when the check failed; on a success it is undefined.
    if (!c.ok) {
      EXPECT_EQ(checked.error().kind, ErrorKind::InvalidRequest);
    }
  }
}

}  // namespace
}  // namespace vorl::base::http
