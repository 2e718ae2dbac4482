// The application state: its initial values, copies that share every field,
// and the settings slot as one of its fields.
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"

namespace vorl::app {
namespace {

TEST(AppStateTest, AFreshStateHoldsTheInitialValues) {
  const AppState state;
  EXPECT_EQ(*state.agent->lock(), nullptr);
  EXPECT_EQ(*state.session_manager->lock(), nullptr);
  EXPECT_EQ(*state.shell_session->lock(), nullptr);
  EXPECT_FALSE(state.settings->lock()->has_value());
  EXPECT_FALSE(state.models_config->lock()->has_value());
  EXPECT_EQ(*state.tool_mode->lock(), "build");
  EXPECT_FALSE(state.run->lock()->is_streaming);
  EXPECT_EQ(state.run->lock()->current_operation, "Idle");
  EXPECT_EQ(state.run->lock()->status, "Ready");
  EXPECT_EQ(*state.provider->lock(), std::nullopt);
  EXPECT_EQ(*state.model->lock(), std::nullopt);
  EXPECT_EQ(*state.api_type->lock(), std::nullopt);
  EXPECT_EQ(*state.identity->lock(), "default");
  EXPECT_EQ(state.run->lock()->debug_info, "");
}

TEST(AppStateTest, CopiesShareEveryFieldWithTheProcessWideState) {
  vorl::testing::FreshAppState fresh;
  AppState copy = app_state();
  copy.run->lock()->status = "Active";
  *app_state().provider->lock() = "deepseek";
  EXPECT_EQ(app_state().run->lock()->status, "Active");
  EXPECT_EQ(*copy.provider->lock(), "deepseek");
  // A field handed on alone still is the state's field.
  Field<std::string> mode = copy.tool_mode;
  *mode->lock() = "plan";
  EXPECT_EQ(*app_state().tool_mode->lock(), "plan");
  EXPECT_EQ(&settings_slot(), app_state().settings.get());
  EXPECT_EQ(&app_state(), &app_state());
}

}  // namespace
}  // namespace vorl::app
