// Status lines for logs and their two fallbacks for codes without a phrase.
#include "base/http/status.hpp"

#include <gtest/gtest.h>

namespace vorl::base::http {
namespace {

TEST(HttpStatus, PhrasesAndFallbacks) {
  EXPECT_EQ(status_with_reason(200), "200 OK");
  EXPECT_EQ(status_line(404), "404 Not Found");
  EXPECT_EQ(status_line(429), "429 Too Many Requests");
  EXPECT_EQ(status_with_reason(511), "511 Network Authentication Required");
  EXPECT_EQ(status_with_reason(299), "299 Unknown");
  EXPECT_EQ(status_line(299), "299 <unknown status code>");
  EXPECT_EQ(reason_phrase(99), std::nullopt);
  EXPECT_EQ(reason_phrase(600), std::nullopt);
}

}  // namespace
}  // namespace vorl::base::http
