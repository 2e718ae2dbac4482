// The process-wide handle slot, and hosts that leave members to their
// default bodies or record what they are asked.
#include "app/app_handle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/recording_app_host_for_tests.hpp"

namespace vorl::app {
namespace {

using vorl::testing::HostRecord;

TEST(AppHandleTest, GetFailsUntilStoredThenGivesTheSameHandle) {
  EXPECT_EQ(get_app_handle().error(), "App handle not initialized");
  auto host = std::make_shared<vorl::testing::RecordingAppHost>();
  AppHandle handle(host);
  store_app_handle(handle);
  auto got = get_app_handle();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, handle);
  got->emit("ready", nlohmann::json{{"n", 1}});
  got->exit(0);
  EXPECT_EQ(host->records(), (std::vector<HostRecord>{{HostRecord::Kind::Event, "ready", {{"n", 1}}},
                                                      {HostRecord::Kind::Call, "exit", {{"code", 0}}}}));
}

TEST(AppHandleTest, AHostThatOverridesNothingStillServes) {
  struct BareHost : AppHost {};
  AppHandle handle(std::make_shared<BareHost>());
  handle.emit("ignored", nlohmann::json::object());
  handle.exit(3);
  EXPECT_EQ(handle.browser_host(), nullptr);
  EXPECT_EQ(AppHandle().browser_host(), nullptr);
  AppHandle().emit("ignored", nlohmann::json::object());  // an empty handle does nothing either
}

}  // namespace
}  // namespace vorl::app
