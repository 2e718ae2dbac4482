// The process-wide handle slot: empty until stored, then the stored handle.
#include "app/app_handle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorl::app {
namespace {

struct CountingHost : AppHost {
  int exits = 0;
  void emit(std::string, nlohmann::json) override {}
  void exit(int) override { ++exits; }
};

TEST(AppHandleTest, GetFailsUntilStoredThenGivesTheSameHandle) {
  EXPECT_EQ(get_app_handle().error(), "App handle not initialized");
  auto host = std::make_shared<CountingHost>();
  AppHandle handle(host);
  store_app_handle(handle);
  auto got = get_app_handle();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, handle);
  got->exit(0);
  EXPECT_EQ(host->exits, 1);
}

}  // namespace
}  // namespace vorl::app
