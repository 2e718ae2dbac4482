// Which URLs put a key on the network in clear, and the once-per-URL warning.
#include "base/http/plain_http_warning.hpp"

#include <gtest/gtest.h>

namespace vorl::base::http {
namespace {

TEST(HttpPlainWarning, OnlyPlainHttpOffLoopback) {
  struct Case {
    const char* url;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"http://api.example.com/v1", true},
      {"HTTP://api.example.com", true},
      {"http://10.0.0.5:8080/v1", true},
      {"http://127.evil.example/v1", true},
      {"https://api.example.com/v1", false},
      {"http://localhost:11434/v1", false},
      {"http://LOCALHOST/v1", false},
      {"http://127.0.0.1:8000", false},
      {"http://127.1.2.3/", false},
      {"http://[::1]:8080/v1", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_plain_http_off_loopback(c.url), c.warns);
  }
}

// The memory of logged URLs outlasts a single call, so these expectations depend on their order
// and on no other test in the process using the same URLs.
TEST(HttpPlainWarning, WarnsOncePerBaseUrl) {
  EXPECT_TRUE(warn_if_plain_http("http://once.example/v1"));
  EXPECT_FALSE(warn_if_plain_http("http://once.example/v1"));
  // The whole base URL is the key, path included, so the same host under /v2 logs again.
  EXPECT_TRUE(warn_if_plain_http("http://once.example/v2"));
  EXPECT_FALSE(warn_if_plain_http("http://127.0.0.1:9/v1"));
}

}  // namespace
}  // namespace vorl::base::http
