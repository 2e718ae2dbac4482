// Test support: the real main window under Xvfb with its browser panel, the
// front-end initialised, command bodies run on a worker while the test
// thread keeps the window's loop going. Header only, for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_state.hpp"
#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/proxy_probe.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/browser/page_browser_calls_for_tests.hpp"
#include "app/platform/browser_pane.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "app/settings_slot.hpp"
#include "base/task_runner.hpp"
#include "core/config/credential_store.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::testing {

using namespace std::chrono_literals;

class BrowserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    vorl::core::config::install_credential_store(store_);
    auto commands = app::commands::program_commands();
    app::commands::leave_the_browser_view_to_the_test(commands);
    commands.push_back({"test_count", [this](const app::commands::CommandInput&) -> app::commands::CommandResult {
                          return nlohmann::json(++calls_);
                        }});
    dispatcher_.emplace(std::move(commands), [this](std::function<void()> task) { runner_.spawn(std::move(task)); });
    auto window = app::platform::MainWindow::create({
        .dispatcher = &*dispatcher_,
        .web_data_dir = home_.path() / "data" / "web",
        .on_created = {},
        .on_exit = {},
        .opener = {},
    });
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    // The front-end page initializes the backend as soon as it has loaded.
    ASSERT_TRUE(wait_until([] { return app::settings_slot().lock()->has_value(); }, 60s)) << "no initialize";
  }

  void TearDown() override {
    if (!window_) return;
    // A command still running may wait for the window's loop: the loop turns
    // while they end.
    EXPECT_TRUE(wait_until([&] { return runner_.idle(); }, 60s)) << "a command did not end";
    wait_until([] { return !g_main_context_pending(nullptr); }, 2s);
    window_.reset();
    vorl::core::config::install_credential_store(nullptr);
    app::browser::set_proxy_probe_url("");
  }

  // Runs `work` on a worker, as the dispatcher runs command bodies, while
  // this thread keeps the window's loop going until the worker, and every
  // command it set off, has ended: any of them may wait for the loop.
  template <typename F>
  auto on_worker(F work) -> decltype(work()) {
    std::optional<decltype(work())> answer;
    std::atomic<bool> done = false;
    runner_.spawn([&] {
      answer.emplace(work());
      done = true;
    });
    EXPECT_TRUE(wait_until([&] { return done.load() && runner_.idle(); }, 60s)) << "a command did not end";
    // The worker writes into this frame: the test cannot go on without it.
    if (!done) {
      std::fflush(nullptr);
      std::abort();
    }
    return std::move(*answer);
  }

  WebKitWebView* panel() const { return window_->browser_pane()->view_widget(); }

  // Runs an async function body in the panel's page (in `world` when given)
  // and answers its JSON result, or "error: <text>".
  std::string run_in_panel(const std::string& body, const char* world = nullptr) {
    std::string answer = run_in_page(panel(), body, world);
    EXPECT_NE(answer, "timeout") << body;
    return answer;
  }

  std::shared_ptr<app::browser::BrowserView> current_view() { return *app::app_state().browser_webview->lock(); }
  // Loads `url` in the panel and waits until the load has settled.
  void open(const std::string& url) {
    auto view = current_view();
    ASSERT_TRUE(view);
    ASSERT_TRUE(on_worker([&] { return view->load(url); }));
    wait_until([&] { return !view->load_pending(); }, 20s);
  }
  std::string title() {
    const char* t = webkit_web_view_get_title(panel());
    return t ? t : "";
  }

  FakeHome home_;
  FreshAppState fresh_;
  std::shared_ptr<vorl::core::config::MemoryCredentialStore> store_ =
      std::make_shared<vorl::core::config::MemoryCredentialStore>();
  base::TaskRunner runner_;
  std::optional<app::commands::Dispatcher> dispatcher_;
  std::shared_ptr<app::platform::MainWindow> window_;
  std::atomic<int> calls_ = 0;
};

}  // namespace vorl::testing
