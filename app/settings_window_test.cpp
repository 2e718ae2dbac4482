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
#include <string>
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

  fs::path shoot(ProgramWindow& window, const std::string& name) { return ProgramWindowTest::shoot(window, home_.path(), name); }

  // Keys that show another page of a dialog: they are pressed, and what the
  // page draws (its fields filled from the program) is waited for.
  static void show_page(ProgramWindow& window, const std::vector<std::string>& keys) {
    ASSERT_TRUE(window.redraw_after([&] { return window.keys(keys).has_value(); })) << "the page did not change";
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

  {
    SCOPED_TRACE("memory");
    // Menu, "Memory…" (the tenth item); the search has the focus, the text is two Tabs on.
    ASSERT_TRUE(click_and_wait(*window, kMenuX, kMenuY));
    ASSERT_TRUE(window->keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
    // The dialog shows MEMORY.md once it has been read.
    ASSERT_TRUE(wait_for_dialogs(*window, 1));
    ASSERT_TRUE(window->keys({"Tab", "Tab", "ctrl+End"}));
    ASSERT_TRUE(window->type("Typed in the memory dialog."));
    shoot(*window, "settings-1-memory-typed");
    ASSERT_TRUE(window->keys({"ctrl+s"}));
    const fs::path memory = agent_dir() / "default" / "MEMORY.md";
    EXPECT_TRUE(window->wait_for_file(memory, "Typed in the memory dialog.")) << testing::read_file(memory);
    shoot(*window, "settings-2-memory-saved");
    ASSERT_TRUE(window->keys({"Escape"}));
    ASSERT_TRUE(wait_for_dialogs(*window, 0));
  }

  const fs::path settings = agent_dir() / "settings.json";
  {
    SCOPED_TRACE("compaction");
    ASSERT_NE(json_file(settings).value("compaction", nlohmann::json::object()).value("enabled", true), false);
    // Ctrl+, opens General, its switch usable once the settings have been read;
    // language, theme, then the switch.
    ASSERT_TRUE(window->keys({"ctrl+comma"}));
    ASSERT_TRUE(wait_for_dialogs(*window, 1));
    ASSERT_TRUE(window->keys({"Tab", "Tab", "Tab", "space"}));
    EXPECT_TRUE(window->wait_for([&] { return json_file(settings)["compaction"]["enabled"] == false; }))
        << testing::read_file(settings);
    shoot(*window, "settings-3-compaction-off");
  }
  {
    SCOPED_TRACE("model");
    // Back to the tabs, Models, past the list to "Add model…".
    show_page(*window, {"shift+Tab", "shift+Tab", "shift+Tab", "Right"});
    ASSERT_TRUE(window->keys({"Tab", "Tab", "Return"}));
    ASSERT_TRUE(wait_for_dialogs(*window, 2));
    ASSERT_TRUE(window->type("e2e"));
    ASSERT_TRUE(window->keys({"Tab"}));
    ASSERT_TRUE(window->type("e2e-model"));
    ASSERT_TRUE(window->keys({"Tab", "Tab"}));
    ASSERT_TRUE(window->type("E2E_KEY"));
    ASSERT_TRUE(window->keys({"Tab"}));
    ASSERT_TRUE(window->type("http://127.0.0.1:9/v1"));
    shoot(*window, "settings-4-model-typed");
    ASSERT_TRUE(window->keys({"Return"}));
    const fs::path models = agent_dir() / "models.json";
    EXPECT_TRUE(window->wait_for([&] { return json_file(models)["providers"].contains("e2e"); })) << testing::read_file(models);
    const nlohmann::json added = json_file(models)["providers"]["e2e"]["models"][0];
    EXPECT_EQ(added.value("id", ""), "e2e-model");
    EXPECT_EQ(added.value("name", ""), "e2e-model");
    EXPECT_EQ(added.value("api_key_env", ""), "E2E_KEY");
    EXPECT_EQ(added.value("context_window", 0), 128000);
    EXPECT_EQ(added.value("max_tokens", 0), 4096);
    // The editor closes and the list is read again.
    ASSERT_TRUE(wait_for_dialogs(*window, 1));
    shoot(*window, "settings-5-model-added");
  }
  {
    SCOPED_TRACE("proxy");
    // The tabs again (focus went back to "Add model…"), Proxy.
    show_page(*window, {"shift+Tab", "shift+Tab", "Right"});
    ASSERT_TRUE(window->keys({"Tab", "space", "Tab", "Tab"}));
    ASSERT_TRUE(window->type("127.0.0.1"));
    ASSERT_TRUE(window->keys({"Tab", "Tab"}));
    ASSERT_TRUE(window->type("me"));
    ASSERT_TRUE(window->keys({"Tab"}));
    ASSERT_TRUE(window->type(kProxyPassword));
    shoot(*window, "settings-6-proxy-typed");
    ASSERT_TRUE(window->keys({"Return"}));
    const auto proxy_of = [&] { return json_file(settings).value("proxy", nlohmann::json::object()); };
    EXPECT_TRUE(window->wait_for([&] { return proxy_of().value("host", "") == "127.0.0.1"; }))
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
    show_page(*window, {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Right"});
    ASSERT_TRUE(window->keys({"Tab", "Tab", "Tab"}));
    ASSERT_TRUE(window->type("cli_e2e"));
    ASSERT_TRUE(window->keys({"Tab"}));
    ASSERT_TRUE(window->type(kAppSecret));
    ASSERT_TRUE(window->keys({"Return"}));
    EXPECT_TRUE(window->wait_for([&] {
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
