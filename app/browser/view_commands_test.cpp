// The panel's life and placement commands against a fake window: creation's
// measures, slots and log lines, the placement cases, the welcome reload and
// the failure texts a real view cannot produce.
#include "app/browser/view_commands.hpp"

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/fake_browser_host_for_tests.hpp"
#include "app/browser/placement.hpp"
#include "app/browser/view_creation.hpp"
#include "app/browser/welcome_page.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "core/config/settings_store.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::browser {
namespace {

using testing::FakeBrowserHost;

struct Slots {
  bool has_view;
  LogicalPoint position;
  bool visible;
  bool on_welcome;
  bool operator==(const Slots&) const = default;
};

Slots slots() {
  const AppState& state = app_state();
  return {*state.browser_webview->lock() != nullptr, *state.browser_position->lock(), *state.browser_visible->lock(),
          *state.on_welcome_page->lock()};
}

class BrowserViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    host_->set_browser_host(fake_);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  void load_settings(const char* language, const char* theme) {
    auto settings = core::config::load_settings();
    ASSERT_TRUE(settings);
    settings->language = language;
    settings->theme = theme;
    *settings_slot().lock() = std::move(*settings);
  }
  void create() { ASSERT_TRUE(create_browser_webview(app_)); }

  testing::FakeHome home_;
  testing::FreshAppState fresh_;
  std::shared_ptr<testing::RecordingAppHost> host_ = std::make_shared<testing::RecordingAppHost>();
  std::shared_ptr<FakeBrowserHost> fake_ = std::make_shared<FakeBrowserHost>();
  AppHandle app_{host_};
  testing::LogCapture log_{{kBrowserLogTarget}};
};

TEST_F(BrowserViewCommandsTest, InitIsInitializedCloseAndASecondInit) {
  EXPECT_EQ(slots(), (Slots{false, {0, 112}, true, true}));
  EXPECT_EQ(browser_is_initialized_command({"", {}, app_}), nlohmann::json(false));
  create();
  EXPECT_EQ(slots(), (Slots{true, {0, 128}, false, true}));
  auto view = fake_->view();
  EXPECT_EQ((std::array{view.x, view.y, view.width, view.height}), (std::array{-10000, -10000, 712, 548}));
  EXPECT_EQ(view.loads, std::vector<std::string>{build_welcome_page_url("en", "light")});
  ASSERT_EQ(fake_->created().size(), 1u);
  EXPECT_EQ(fake_->created()[0].user_agent, kUserAgent);
  EXPECT_EQ(fake_->created()[0].data_dir, home_.path() / "data" / "dazeruvuv" / "browser-data");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "info Creating browser webview, window size: LogicalSize { width: 1000.0, height: 700.0 }, "
                              "scale factor: 1",
                              "info Webview will be shown at: (0, 128), size: (712, 548)",
                              "info Browser webview created successfully (off-screen, hidden initially)",
                          }));
  EXPECT_EQ(browser_is_initialized_command({"", {}, app_}), nlohmann::json(true));

  // A second init changes nothing, not even a cleared welcome flag.
  *app_state().on_welcome_page->lock() = false;
  log_.clear();
  create();
  EXPECT_EQ(slots(), (Slots{true, {0, 128}, false, false}));
  EXPECT_EQ(fake_->created().size(), 1u);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"info Browser webview already exists"});

  log_.clear();
  EXPECT_TRUE(close_browser_webview());
  EXPECT_FALSE(fake_->view().open);
  EXPECT_EQ(browser_is_initialized_command({"", {}, app_}), nlohmann::json(false));
  EXPECT_TRUE(close_browser_webview());  // nothing to close: the same answer and line
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"info Browser webview closed", "info Browser webview closed"}));
  create();
  EXPECT_EQ(fake_->created().size(), 2u);
  EXPECT_TRUE(fake_->view().open);
}

TEST_F(BrowserViewCommandsTest, CreationSizesComeFromTheLogicalWindowAtAnyScale) {
  struct Case {
    double scale;
    PhysicalSize inner;
    int width, height;
  };
  for (const Case& c : std::vector<Case>{{1, {1000, 700}, 712, 548},
                                         {1.5, {1500, 1050}, 712, 548},
                                         {2, {2000, 1600}, 712, 648},
                                         {1, {200, 100}, 1, 1}}) {
    testing::reset_app_state();
    auto fake = std::make_shared<FakeBrowserHost>();
    fake->scale = c.scale;
    fake->size = c.inner;
    host_->set_browser_host(fake);
    create();
    EXPECT_EQ(fake->view().width, c.width) << c.scale;
    EXPECT_EQ(fake->view().height, c.height) << c.scale;
  }
}

TEST_F(BrowserViewCommandsTest, CreationFailuresAndWhatTheyLeave) {
  struct Case {
    FakeBrowserHost::Failures failures;
    std::string want;
    Slots left;
  };
  const std::vector<Case> cases = {
      {{.scale = "no screen"}, "Failed to get scale factor: no screen", {false, {0, 112}, true, true}},
      {{.size = "unmapped"}, "Failed to get window size: unmapped", {false, {0, 112}, true, true}},
      {{.create = "refused"}, "Failed to create webview: refused", {false, {0, 128}, false, true}},
  };
  for (const Case& c : cases) {
    testing::reset_app_state();
    log_.clear();
    fake_->fail(c.failures);
    auto created = create_browser_webview(app_);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.want);
    EXPECT_EQ(slots(), c.left) << c.want;
    // Only the refused view is logged as an error.
    EXPECT_EQ(log_.contains("error "), c.failures.create.has_value()) << c.want;
  }
  fake_->fail({});
  host_->set_browser_host(nullptr);
  EXPECT_EQ(create_browser_webview(app_).error(), kMainWindowNotFound);
  EXPECT_EQ(sync_browser_position(AppHandle(), {1000, 288, {}}).error(), kBrowserNotInitialized);
}

TEST_F(BrowserViewCommandsTest, WithoutAViewEveryPlacementCommandRefusesAndChangesNoSlot) {
  EXPECT_EQ(show_browser_view().error(), kBrowserNotInitialized);
  EXPECT_EQ(hide_browser_view().error(), kBrowserNotInitialized);
  EXPECT_EQ(set_browser_bounds({10, 20, 300, 200}).error(), kBrowserNotInitialized);
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), kBrowserNotInitialized);
  EXPECT_EQ(browser_close_command({"", {}, app_}), nlohmann::json());
  EXPECT_EQ(slots(), (Slots{false, {0, 112}, true, true}));
}

TEST_F(BrowserViewCommandsTest, ShowHideSyncAndBoundsMoveAndSizeTheView) {
  create();
  auto place = [&] {
    auto v = fake_->view();
    return std::array{v.x, v.y, v.width, v.height};
  };
  // Shown before any sync: the place creation recorded.
  ASSERT_TRUE(show_browser_view());
  EXPECT_EQ(place(), (std::array{0, 128, 712, 548}));
  EXPECT_TRUE(*app_state().browser_visible->lock());

  fake_->size = {1000, 800};
  struct Case {
    const char* what;
    bool visible;
    PanelLayout layout;
    std::array<int, 4> want;
  };
  const std::vector<Case> cases = {
      {"shown, default height", true, {1000, 288, {}}, {0, 128, 712, 672}},
      {"shown, given height", true, {1000, 288, 500}, {0, 128, 712, 500}},
      {"collapsed elements panel", true, {1000, 40, {}}, {0, 128, 960, 672}},
      {"hidden: only the size", false, {1000, 288, {}}, {-10000, -10000, 712, 672}},
      {"narrower than the elements panel", true, {200, 288, {}}, {0, 128, 1, 672}},
      {"absurd numbers are clamped", true, {1e300, -1e300, -5}, {0, 128, 16384, 1}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.visible ? show_browser_view() : hide_browser_view());
    ASSERT_TRUE(sync_browser_position(app_, c.layout)) << c.what;
    EXPECT_EQ(place(), c.want) << c.what;
    EXPECT_EQ(*app_state().browser_visible->lock(), c.visible) << c.what;
  }
  ASSERT_TRUE(show_browser_view());
  EXPECT_EQ(place(), (std::array{0, 128, 16384, 1}));

  fake_->scale = 2;
  fake_->size = {2000, 1600};
  log_.clear();
  ASSERT_TRUE(sync_browser_position(app_, {1000, 288, {}}));
  EXPECT_EQ(place(), (std::array{0, 128, 712, 672}));
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"info Browser webview size: 712x672 (left_panel=1000, "
                                                   "elements_panel=288, height=672, window_height=800, webview_y=128)"});

  // Bounds move and size without touching the slots; show goes back to the place.
  ASSERT_TRUE(set_browser_bounds({10, 20, 300, 200}));
  EXPECT_EQ(place(), (std::array{10, 20, 300, 200}));
  ASSERT_TRUE(show_browser_view());
  EXPECT_EQ(place(), (std::array{0, 128, 300, 200}));
  ASSERT_TRUE(hide_browser_view());
  ASSERT_TRUE(show_browser_view());
  EXPECT_EQ(place(), (std::array{0, 128, 300, 200}));
  ASSERT_TRUE(set_browser_bounds({-5, 3'000'000, 0, 4'000'000'000u}));
  EXPECT_EQ(place(), (std::array{-5, 100000, 1, 16384}));
}

TEST_F(BrowserViewCommandsTest, RefusedMovesAndSizesGiveTheirTextsAndKeepWhatWasDone) {
  create();
  ASSERT_TRUE(show_browser_view());
  fake_->fail({.move = "busy"});
  EXPECT_EQ(show_browser_view().error(), "Failed to show browser: busy");
  EXPECT_EQ(hide_browser_view().error(), "Failed to hide browser: busy");
  EXPECT_TRUE(*app_state().browser_visible->lock());
  EXPECT_EQ(set_browser_bounds({1, 2, 3, 4}).error(), "Failed to set position: busy");
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), "Failed to set position: busy");

  fake_->fail({.resize = "too big"});
  ASSERT_TRUE(hide_browser_view());
  *app_state().browser_position->lock() = {5, 5};
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), "Failed to set size: too big");
  EXPECT_EQ(*app_state().browser_position->lock(), kVisiblePlace);
  EXPECT_EQ(set_browser_bounds({1, 2, 3, 4}).error(), "Failed to set size: too big");
  EXPECT_EQ(fake_->view().x, 1);

  fake_->fail({.scale = "gone"});
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), "Failed to get scale factor: gone");
  fake_->fail({.size = "gone"});
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), "Failed to get window size: gone");
  host_->set_browser_host(nullptr);
  EXPECT_EQ(sync_browser_position(app_, {1000, 288, {}}).error(), kMainWindowNotFound);

  fake_->fail({.close = "stuck"});
  EXPECT_EQ(close_browser_webview().error(), "Failed to close browser webview: stuck");
  EXPECT_FALSE(*app_state().browser_webview->lock());
}

TEST_F(BrowserViewCommandsTest, TheWelcomePageFollowsTheSettingsUntilAnAddressIsOpened) {
  EXPECT_EQ(reload_welcome_page().error(), kBrowserNotInitialized);  // the flag starts set
  create();
  EXPECT_EQ(reload_welcome_page(), std::string("reloaded with lang=en, theme=light"));
  load_settings("zh", "dark");
  EXPECT_EQ(reload_welcome_page(), std::string("reloaded with lang=zh, theme=dark"));
  EXPECT_EQ(reload_welcome_page(), std::string("reloaded with lang=zh, theme=dark"));
  EXPECT_EQ(fake_->view().loads.back(), build_welcome_page_url("zh", "dark"));
  EXPECT_EQ(fake_->view().loads.size(), 4u);
  EXPECT_TRUE(*app_state().on_welcome_page->lock());

  fake_->fail({.load = "refused"});
  EXPECT_EQ(reload_welcome_page().error(), "Failed to navigate: refused");

  *app_state().on_welcome_page->lock() = false;
  ASSERT_TRUE(close_browser_webview());
  EXPECT_EQ(browser_reload_welcome_command({"", {}, app_}), nlohmann::json("skipped: not on welcome page"));

  // A view made after the settings loaded opens on their page.
  fake_->fail({});
  create();
  EXPECT_EQ(fake_->view().loads.front(), build_welcome_page_url("zh", "dark"));
}

}  // namespace
}  // namespace vorl::app::browser
