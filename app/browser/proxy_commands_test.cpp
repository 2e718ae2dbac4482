// The proxy commands against a fake window and a fake home: what lands in
// settings.json, the credential store and the profile's Preferences, what the
// new view is given, the probe, and what each failure leaves.
#include "app/browser/proxy_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/fake_browser_host_for_tests.hpp"
#include "app/browser/preferences_file.hpp"
#include "app/browser/proxy_probe.hpp"
#include "app/browser/view_commands.hpp"
#include "app/browser/view_creation.hpp"
#include "app/recording_app_host_for_tests.hpp"
#include "base/files_seam.hpp"
#include "core/config/credential_store.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings_store.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::browser {
namespace {

using commands::ProxyConfig;
using nlohmann::json;

std::string reply_text(const commands::CommandReply& reply) { return commands::value_text(*reply); }

class BrowserProxyCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    host_->set_browser_host(fake_);
    core::config::install_credential_store(store_);
  }
  void TearDown() override {
    core::config::install_credential_store(nullptr);
    set_proxy_probe_url("");
    unsetenv("XDG_DATA_HOME");
  }

  void load_settings() {
    auto settings = core::config::load_settings();
    ASSERT_TRUE(settings);
    *settings_slot().lock() = std::move(*settings);
  }
  core::config::ProxySettings stored_proxy() { return (**settings_slot().lock()).proxy; }
  std::filesystem::path preferences() const {
    return home_.path() / "data" / "dazeruvuv" / "browser-data" / "EBWebView" / "Default" / "Preferences";
  }
  void write_preferences_file(const std::string& text) const {
    std::filesystem::create_directories(preferences().parent_path());
    std::ofstream(preferences(), std::ios::binary) << text;
  }
  json saved_settings() const { return json::parse(testing::read_file(core::config::settings_path())); }

  testing::FakeHome home_;
  testing::FreshAppState fresh_;
  std::shared_ptr<core::config::MemoryCredentialStore> store_ = std::make_shared<core::config::MemoryCredentialStore>();
  std::shared_ptr<testing::RecordingAppHost> host_ = std::make_shared<testing::RecordingAppHost>();
  std::shared_ptr<testing::FakeBrowserHost> fake_ = std::make_shared<testing::FakeBrowserHost>();
  AppHandle app_{host_};
  testing::LogCapture log_{{kBrowserLogTarget}};
};

TEST_F(BrowserProxyCommandsTest, SettingStoresTheProxyInBothPlacesAndTheLoginOnlyInTheStore) {
  EXPECT_EQ(reply_text(get_browser_proxy()), "null");
  load_settings();
  write_preferences_file(R"({"zeta":{"b":1,"a":[2,{"y":1,"x":0}]},"alpha":true,"proxy":{"old":1}})");
  ASSERT_TRUE(create_browser_webview(app_));
  log_.clear();

  ASSERT_TRUE(set_browser_proxy(app_, {true, "HTTP", "127.0.0.1", 3128, "user", "s3cret"}));
  EXPECT_EQ(testing::read_file(preferences()),
            R"({"alpha":true,"proxy":{"mode":"fixed_servers","server":"http://127.0.0.1:3128"},)"
            R"("zeta":{"a":[2,{"x":0,"y":1}],"b":1}})");
  EXPECT_EQ(std::filesystem::status(preferences()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  json file = saved_settings()["proxy"];
  EXPECT_EQ(file, (json{{"enabled", true}, {"proxy_type", "HTTP"}, {"host", "127.0.0.1"}, {"port", 3128},
                        {"username", "user"}, {"password", nullptr}}));
  EXPECT_EQ(store_->entries().at("proxy/password"), "s3cret");
  EXPECT_EQ(reply_text(get_browser_proxy()),
            R"({"enabled":true,"type":"HTTP","host":"127.0.0.1","port":3128,"username":"user",)"
            R"("password":null,"password_set":true})");

  // The old view was closed, a new one made with the profile's proxy and the login.
  ASSERT_EQ(fake_->created().size(), 2u);
  const ViewDescription made = fake_->created()[1];
  EXPECT_EQ(made.proxy_uri, "http://127.0.0.1:3128");
  ASSERT_TRUE(made.proxy_login);
  EXPECT_EQ(made.proxy_login->username, "user");
  EXPECT_EQ(made.proxy_login->password, "s3cret");
  const std::vector<std::string> want_lines = {
      "info [PROXY] set_browser_proxy called with config: enabled=true, type=HTTP, host:127.0.0.1, port:3128",
      "info [PROXY] Browser webview exists before closing: true",
      "info [PROXY] Closing existing browser webview",
      "info [PROXY] Browser webview closed",
      "info [PROXY] Saving settings to file",
      "info [PROXY] Settings saved successfully",
      "info [PROXY] Updating WebView2 Preferences file",
      "info [PROXY] Preferences path: " + preferences().string(),
      "info [PROXY] Proxy configuration added to Preferences: http://127.0.0.1:3128",
      "info [PROXY] Preferences file updated successfully",
      "info [PROXY] Re-initializing browser with new proxy settings",
  };
  auto lines = log_.lines();
  ASSERT_GE(lines.size(), want_lines.size());
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + want_lines.size()), want_lines);
  EXPECT_EQ(lines.back(), "info [PROXY] ✓ Browser proxy configured: HTTP://127.0.0.1:3128");
  for (const auto& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

  // An absent password keeps the stored one, "" removes it; socks5 carries the login in its address.
  ASSERT_TRUE(set_browser_proxy(app_, {true, "socks5", "127.0.0.1", 1080, "us er", std::nullopt}));
  EXPECT_EQ(stored_proxy().password, "s3cret");
  EXPECT_EQ(fake_->created().back().proxy_uri, "socks5://us%20er:s3cret@127.0.0.1:1080");
  ASSERT_TRUE(set_browser_proxy(app_, {true, "https", "127.0.0.1", 8443, "user", ""}));
  EXPECT_FALSE(stored_proxy().password);
  EXPECT_FALSE(store_->entries().contains("proxy/password"));

  ASSERT_TRUE(set_browser_proxy(app_, {true, "http", "127.0.0.1", 3128, "user", "again"}));
  EXPECT_EQ(store_->entries().at("proxy/password"), "again");
  ASSERT_TRUE(clear_browser_proxy(app_));
  EXPECT_FALSE(store_->entries().contains("proxy/password"));
  EXPECT_EQ(testing::read_file(preferences()), R"({"alpha":true,"zeta":{"a":[2,{"x":0,"y":1}],"b":1}})");
  EXPECT_EQ(reply_text(get_browser_proxy()),
            R"({"enabled":false,"type":"","host":"","port":0,"username":null,"password":null,"password_set":false})");
  EXPECT_FALSE(fake_->created().back().proxy_uri);
  EXPECT_TRUE(log_.contains("info [PROXY] ✓ Browser proxy cleared"));
}

TEST_F(BrowserProxyCommandsTest, AnEnabledProxyWithoutAHostCountsAsNone) {
  load_settings();
  ASSERT_TRUE(set_browser_proxy(app_, {true, "http", "127.0.0.1", 3128, std::nullopt, std::nullopt}));
  log_.clear();
  ASSERT_TRUE(set_browser_proxy(app_, {true, "http", "", 3128, std::nullopt, std::nullopt}));
  EXPECT_TRUE(stored_proxy().enabled);
  EXPECT_EQ(testing::read_file(preferences()), "{}");
  EXPECT_FALSE(log_.contains("Testing proxy"));
  EXPECT_EQ(log_.lines().back(), "info [PROXY] ✓ Browser proxy disabled");
}

TEST_F(BrowserProxyCommandsTest, WithoutLoadedSettingsTheProfileIsStillEditedAndAViewMade) {
  ASSERT_TRUE(set_browser_proxy(app_, {true, "http", "127.0.0.1", 3128, std::nullopt, std::nullopt}));
  EXPECT_TRUE(log_.contains("warning [PROXY] Settings not initialized"));
  EXPECT_TRUE(log_.contains("info [PROXY] No browser webview to close"));
  EXPECT_TRUE(log_.contains("info [PROXY] Preferences file does not exist, creating new one"));
  // The folders a profile never made are made, private.
  EXPECT_EQ(testing::read_file(preferences()), R"({"proxy":{"mode":"fixed_servers","server":"http://127.0.0.1:3128"}})");
  EXPECT_EQ(std::filesystem::status(preferences().parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(fake_->created().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(core::config::settings_path()));
}

TEST_F(BrowserProxyCommandsTest, ClearingLeavesAProfileWithoutAProxyAsItWas) {
  ASSERT_TRUE(clear_browser_proxy(app_));
  EXPECT_TRUE(log_.contains("info [PROXY] Preferences file does not exist, nothing to clear"));
  EXPECT_TRUE(log_.contains("info [PROXY] No proxy configuration in Preferences to clear"));
  EXPECT_FALSE(std::filesystem::exists(preferences()));
  ASSERT_TRUE(close_browser_webview());
  for (const char* text : {R"({ "b": 1,  "a": 2 })", "not json {"}) {
    write_preferences_file(text);
    ASSERT_TRUE(clear_browser_proxy(app_));
    EXPECT_EQ(testing::read_file(preferences()), text);
    ASSERT_TRUE(close_browser_webview());
  }
}

TEST_F(BrowserProxyCommandsTest, UnusablePreferencesAreSetAsideAndUnreadableOnesRefused) {
  load_settings();
  const ProxyConfig config{true, "http", "127.0.0.1", 3128, std::nullopt, std::nullopt};
  const std::string proxy_only = R"({"proxy":{"mode":"fixed_servers","server":"http://127.0.0.1:3128"}})";
  for (const char* text : {"{ truncated", "[1,2]", "null"}) {
    std::filesystem::remove_all(preferences().parent_path());
    write_preferences_file(text);
    ASSERT_TRUE(set_browser_proxy(app_, config)) << text;
    EXPECT_EQ(testing::read_file(preferences()), proxy_only) << text;
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(preferences().parent_path())) {
      if (entry.path().filename().string().starts_with("Preferences.broken-")) {
        ++aside;
        EXPECT_EQ(testing::read_file(entry.path()), text);
      }
    }
    EXPECT_EQ(aside, std::string(text) == "null" ? 0 : 1) << text;
  }
  write_preferences_file("{\"a\":\"\xff\"}");
  auto refused = set_browser_proxy(app_, config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to read Preferences: ")) << refused.error();
  EXPECT_FALSE(*app_state().browser_webview->lock());
}

// Renames are the last step of every atomic write; failing one fails that write.
int failing_rename(const char*, const char*) {
  errno = ENOSPC;
  return -1;
}
int failing_preferences_rename(const char* from, const char* to) {
  if (std::string_view(to).ends_with("/Preferences")) return failing_rename(from, to);
  return std::rename(from, to);
}

TEST_F(BrowserProxyCommandsTest, AFailedSaveChangesNothingAndAFailedWriteKeepsTheOldFile) {
  load_settings();
  ASSERT_TRUE(set_browser_proxy(app_, {true, "http", "127.0.0.1", 3128, "user", "old"}));
  const std::string before = testing::read_file(preferences());
  const auto base = base::files_seam::calls();
  const ProxyConfig next{true, "socks5", "10.0.0.1", 1080, "other", "new"};
  {
    base::files_seam::ScopedCalls seam({base.write, base.fsync, &failing_rename});
    auto refused = set_browser_proxy(app_, next);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to save settings: ")) << refused.error();
  }
  EXPECT_EQ(stored_proxy().host, "127.0.0.1");
  EXPECT_EQ(stored_proxy().password, "old");
  EXPECT_EQ(saved_settings()["proxy"]["host"], "127.0.0.1");
  EXPECT_EQ(testing::read_file(preferences()), before);
  EXPECT_FALSE(*app_state().browser_webview->lock());
  EXPECT_TRUE(log_.contains("error [PROXY] Failed to save settings: "));
  {
    base::files_seam::ScopedCalls seam({base.write, base.fsync, &failing_preferences_rename});
    auto refused = set_browser_proxy(app_, next);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Failed to write Preferences: ")) << refused.error();
  }
  EXPECT_EQ(stored_proxy().host, "10.0.0.1");
  EXPECT_EQ(testing::read_file(preferences()), before);
}

TEST_F(BrowserProxyCommandsTest, AFailedCreationLeavesNoViewAndTheNextInitUsesTheStoredProxy) {
  load_settings();
  fake_->fail({.create = "refused"});
  auto refused = set_browser_proxy(app_, {true, "http", "127.0.0.1", 3128, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to re-initialize browser: Failed to create webview: refused");
  EXPECT_TRUE(log_.contains("error [PROXY] Failed to re-initialize browser: Failed to create webview: refused"));
  EXPECT_FALSE(*app_state().browser_webview->lock());
  fake_->fail({});
  ASSERT_TRUE(create_browser_webview(app_));
  EXPECT_EQ(fake_->created().back().proxy_uri, "http://127.0.0.1:3128");
}

TEST_F(BrowserProxyCommandsTest, CreationProbesAConfiguredProxyAndGoesOnWhateverItAnswers) {
  testing::FakeHttpServer proxy;
  proxy.route("http://probe.test/", testing::Reply::text(200, "ok"));
  set_proxy_probe_url("http://probe.test/");
  load_settings();
  settings_slot().lock()->value().proxy = {true, "http", "127.0.0.1", proxy.port(), std::nullopt, std::nullopt};
  ASSERT_TRUE(create_browser_webview(app_));
  EXPECT_TRUE(log_.contains(fmt::format("info Testing proxy: http://127.0.0.1:{}", proxy.port())));
  EXPECT_TRUE(log_.contains("info Proxy test successful: status 200 OK"));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://probe.test/");

  std::uint16_t closed_port = 0;
  {
    testing::FakeHttpServer gone;
    closed_port = gone.port();
  }
  ASSERT_TRUE(close_browser_webview());
  log_.clear();
  settings_slot().lock()->value().proxy.port = closed_port;
  ASSERT_TRUE(create_browser_webview(app_));
  EXPECT_TRUE(log_.contains("error Proxy test failed: "));
  EXPECT_TRUE(*app_state().browser_webview->lock());
  // A host that cannot stand in an address is not tried, and says so nowhere.
  ASSERT_TRUE(close_browser_webview());
  log_.clear();
  settings_slot().lock()->value().proxy.host = "evil/host";
  ASSERT_TRUE(create_browser_webview(app_));
  EXPECT_FALSE(log_.contains("Proxy test"));
}

}  // namespace
}  // namespace vorl::app::browser
