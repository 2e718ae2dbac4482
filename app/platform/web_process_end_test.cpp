// When a view loads its page again after its web process ended, and the
// notice it shows instead once the ends come too fast.
#include "app/platform/web_process_end.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorl::app::platform {
namespace {

using namespace std::chrono_literals;

TEST(ReloadGuardTest, AFewEndsInAShortTimeStopTheReloads) {
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> ends;  // since the first
    std::vector<bool> reloads;
  };
  const Case cases[] = {
      {"one end", {0s}, {true}},
      {"three quick ends", {0s, 1s, 2s}, {true, true, false}},
      {"and every end after them", {0s, 1s, 2s, 3s}, {true, true, false, false}},
      {"ends a minute apart", {0s, 60s, 120s, 180s}, {true, true, true, true}},
      {"the span passes after the stop", {0s, 1s, 2s, 62s}, {true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadGuard guard;
    const auto start = ReloadGuard::Clock::now();
    std::vector<bool> reloads;
    for (const auto end : c.ends) reloads.push_back(guard.may_reload(start + end));
    EXPECT_EQ(reloads, c.reloads);
  }
}

TEST(ReloadGuardTest, TheNoticeLinksToThePageItsAddressAsText) {
  const std::string notice = reload_stopped_notice("http://127.0.0.1:9/a?x=1&y=\"2\"<b>");
  EXPECT_NE(notice.find(R"(href="http://127.0.0.1:9/a?x=1&amp;y=&quot;2&quot;&lt;b&gt;")"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Try again"), std::string::npos);
  EXPECT_EQ(notice.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace vorl::app::platform
