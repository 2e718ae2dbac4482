// The memory and settings dialogs end to end: the built program in its own
// display, driven by keys as a user would. MEMORY.md is saved from the
// memory dialog; the compaction switch, a new model and a proxy with a
// password land in settings.json and models.json, the password not in the
// file; Connect with Feishu switched off is refused, and neither the app
// secret nor the proxy password is left in any file of the home folder.
// Screenshots of each step go to $VORL_SCREENSHOT_DIR (else the fake home).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramWindow;

const std::string kProxyPassword = "pr0xy-e2e-pass";
const std::string kAppSecret = "feishu-e2e-s3cret";

// Where the menu button lies in the program's window.
constexpr int kMenuX = 18;
constexpr int kMenuY = 18;

nlohmann::json json_file(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

// The files under `root` whose bytes hold `needle`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

class SettingsWindowTest : public ProgramWindowTest {
 protected:
  fs::path agent_dir() const { return home_.path() / ".dazeruvuv" / "agent"; }

  fs::path shoot(ProgramWindow& window, const std::string& name) {
    std::this_thread::sleep_for(600ms);
    const fs::path png = testing::screenshot_dir(home_.path()) / (name + ".png");
    EXPECT_TRUE(window.screenshot(png)) << "import failed";
    std::cout << "screenshot: " << png.string() << "\n";
    return png;
  }

  static void press(ProgramWindow& window, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      ASSERT_TRUE(window.keys({key}));
      std::this_thread::sleep_for(120ms);
    }
  }

  static void type(ProgramWindow& window, const std::string& text) {
    ASSERT_TRUE(window.type(text));
    std::this_thread::sleep_for(200ms);
  }

  testing::TempDir home_;
  testing::FakeHttpServer model_;
};

TEST_F(SettingsWindowTest, WhatIsTypedInTheDialogsLandsInTheFilesAndNoSecretInAny) {
  testing::write_fake_models(home_.path(), model_.url("/v1"));
  // No desktop session here: a bus that is not there makes the credential
  // store fail at once, and the program keeps the secrets in memory.
  auto window = start(home_.path(), ProgramWindow::Output::Log,
                      {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_.path() / "no-bus").string()});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->wait_for_log(kInitialized)) << window->log();
  ASSERT_TRUE(window->click(kComposerX, kComposerY));
  std::this_thread::sleep_for(500ms);

  {
    SCOPED_TRACE("memory");
    // Menu, "Memory…" (the tenth item); the search has the focus, the text is two Tabs on.
    ASSERT_TRUE(window->click(kMenuX, kMenuY));
    std::this_thread::sleep_for(300ms);
    press(*window, {"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    std::this_thread::sleep_for(800ms);
    press(*window, {"Tab", "Tab", "ctrl+End"});
    type(*window, "Typed in the memory dialog.");
    shoot(*window, "settings-1-memory-typed");
    press(*window, {"ctrl+s"});
    const fs::path memory = agent_dir() / "default" / "MEMORY.md";
    EXPECT_TRUE(eventually([&] { return testing::read_file(memory).find("Typed in the memory dialog.") != std::string::npos; }))
        << testing::read_file(memory);
    shoot(*window, "settings-2-memory-saved");
    press(*window, {"Escape"});
  }

  const fs::path settings = agent_dir() / "settings.json";
  {
    SCOPED_TRACE("compaction");
    ASSERT_NE(json_file(settings).value("compaction", nlohmann::json::object()).value("enabled", true), false);
    // Ctrl+, opens General; language, theme, then the switch.
    press(*window, {"ctrl+comma"});
    std::this_thread::sleep_for(1s);
    press(*window, {"Tab", "Tab", "Tab", "space"});
    EXPECT_TRUE(eventually([&] { return json_file(settings)["compaction"]["enabled"] == false; })) << testing::read_file(settings);
    shoot(*window, "settings-3-compaction-off");
  }
  {
    SCOPED_TRACE("model");
    // Back to the tabs, Models, past the list to "Add model…".
    press(*window, {"shift+Tab", "shift+Tab", "shift+Tab", "Right"});
    std::this_thread::sleep_for(800ms);
    press(*window, {"Tab", "Tab", "Return"});
    std::this_thread::sleep_for(600ms);
    type(*window, "e2e");
    press(*window, {"Tab"});
    type(*window, "e2e-model");
    press(*window, {"Tab", "Tab"});
    type(*window, "E2E_KEY");
    press(*window, {"Tab"});
    type(*window, "http://127.0.0.1:9/v1");
    shoot(*window, "settings-4-model-typed");
    press(*window, {"Return"});
    const fs::path models = agent_dir() / "models.json";
    EXPECT_TRUE(eventually([&] { return json_file(models)["providers"].contains("e2e"); })) << testing::read_file(models);
    const nlohmann::json added = json_file(models)["providers"]["e2e"]["models"][0];
    EXPECT_EQ(added.value("id", ""), "e2e-model");
    EXPECT_EQ(added.value("name", ""), "e2e-model");
    EXPECT_EQ(added.value("api_key_env", ""), "E2E_KEY");
    EXPECT_EQ(added.value("context_window", 0), 128000);
    EXPECT_EQ(added.value("max_tokens", 0), 4096);
    shoot(*window, "settings-5-model-added");
  }
  {
    SCOPED_TRACE("proxy");
    // The tabs again (focus went back to "Add model…"), Proxy.
    press(*window, {"shift+Tab", "shift+Tab", "Right"});
    std::this_thread::sleep_for(800ms);
    press(*window, {"Tab", "space", "Tab", "Tab"});
    type(*window, "127.0.0.1");
    press(*window, {"Tab", "Tab"});
    type(*window, "me");
    press(*window, {"Tab"});
    type(*window, kProxyPassword);
    shoot(*window, "settings-6-proxy-typed");
    press(*window, {"Return"});
    const auto proxy_of = [&] { return json_file(settings).value("proxy", nlohmann::json::object()); };
    EXPECT_TRUE(eventually([&] { return proxy_of().value("host", "") == "127.0.0.1"; }, 30s))
        << testing::read_file(settings) << window->log();
    const nlohmann::json proxy = proxy_of();
    EXPECT_EQ(proxy.value("username", nlohmann::json()), "me");
    EXPECT_TRUE(proxy["password"].is_null());
    EXPECT_EQ(testing::read_file(settings).find(kProxyPassword), std::string::npos);
    shoot(*window, "settings-7-proxy-saved");
  }
  {
    SCOPED_TRACE("feishu");
    // From the password field back to the tabs, Feishu; past Refresh and the (off) switch to the app id.
    press(*window, {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Right"});
    std::this_thread::sleep_for(800ms);
    press(*window, {"Tab", "Tab", "Tab"});
    type(*window, "cli_e2e");
    press(*window, {"Tab"});
    type(*window, kAppSecret);
    press(*window, {"Return"});
    EXPECT_TRUE(eventually([&] {
      const nlohmann::json channels = json_file(settings).value("channels", nlohmann::json::array());
      return channels.size() == 1 && channels[0].value("app_id", "") == "cli_e2e";
    })) << testing::read_file(settings);
    EXPECT_FALSE(json_file(settings)["channels"][0].value("enabled", true));
    shoot(*window, "settings-8-feishu-not-enabled");
  }
  // Whatever the page's storage wrote reaches the disk by the program's end.
  window.reset();
  EXPECT_EQ(files_holding(home_.path(), kAppSecret), std::vector<fs::path>{});
  EXPECT_EQ(files_holding(home_.path(), kProxyPassword), std::vector<fs::path>{});
}

}  // namespace
}  // namespace vorl::app
