// Where the secrets end up when settings.json is loaded and saved: every
// combination of what the file holds and what the credential store answers.
#include "core/config/credentials.hpp"

#include <filesystem>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/config/credential_store.hpp"
#include "core/config/paths.hpp"
#include "core/config/settings_store.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::config {
namespace {

namespace fs = std::filesystem;
using vorl::testing::read_file;

enum class InFile { Clear, Null, Missing };
// Silent: holds it but does not answer at load; it answers again by the later save.
enum class InStore { Has, Lacks, Silent };

constexpr std::string_view kKeys[] = {"app_secret", "encrypt_key", "verification_token"};

std::string stored_value(std::string_view key) { return "stored-" + std::string(key); }
std::string file_value(std::string_view key) { return "file-" + std::string(key); }

// The proxy password always sits in the file in clear, so the load rewrites
// the file; the channel's three secrets are in the state under test.
std::string settings_text(InFile state) {
  std::string channel = R"({"name": "feishu")";
  for (auto key : kKeys) {
    if (state == InFile::Clear) channel += fmt::format(R"(, "{}": "{}")", key, file_value(key));
    if (state == InFile::Null) channel += fmt::format(R"(, "{}": null)", key);
  }
  return R"({"proxy": {"password": "pw"}, "channels": [)" + channel + "}]}";
}

struct CredentialCase {
  const char* name;
  InFile file;
  InStore store;
  bool memory_from_file;   // else from the store, or no value
  bool memory_has_value;
  bool clear_after_load;   // the file still holds the clear value
  bool clear_after_save;
  bool store_has_entry;    // after the later save, once the store answers
  bool entry_is_file_value;
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

class CredentialTableTest : public ::testing::TestWithParam<CredentialCase> {
 protected:
  void SetUp() override { install_credential_store(store_); }
  void TearDown() override { install_credential_store(nullptr); }

  vorl::testing::FakeHome home_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
};

TEST_P(CredentialTableTest, LoadAndLaterSaveKeepEverySecret) {
  const CredentialCase& c = GetParam();
  if (c.store != InStore::Lacks) {
    for (auto key : kKeys) ASSERT_TRUE(store_->set(channel_entry("feishu", key), stored_value(key)));
  }
  store_->set_available(c.store != InStore::Silent);
  fs::create_directories(settings_path().parent_path());
  std::ofstream(settings_path(), std::ios::binary) << settings_text(c.file);

  auto check_file = [&](const char* when, bool keeps_clear) {
    const std::string text = read_file(settings_path());
    for (auto key : kKeys) {
      EXPECT_EQ(text.find(file_value(key)) != std::string::npos, keeps_clear)
          << when << ", " << key << ":\n" << text;
      EXPECT_EQ(text.find(stored_value(key)), std::string::npos) << when << ", " << key;
    }
  };

  auto loaded = load_settings();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  ASSERT_EQ(loaded->channels.size(), 1u);
  const ChannelSettings& ch = loaded->channels[0];
  for (auto [key, value] : {std::pair{kKeys[0], ch.app_secret}, std::pair{kKeys[1], ch.encrypt_key},
                            std::pair{kKeys[2], ch.verification_token}}) {
    std::optional<std::string> expected;
    if (c.memory_has_value) expected = c.memory_from_file ? file_value(key) : stored_value(key);
    EXPECT_EQ(value, expected) << key;
  }
  check_file("after load", c.clear_after_load);

  store_->set_available(true);
  loaded->theme = "dark";
  ASSERT_TRUE(save_settings(*loaded));
  check_file("after a later save", c.clear_after_save);

  auto entries = store_->entries();
  for (auto key : kKeys) {
    auto found = entries.find(channel_entry("feishu", key));
    ASSERT_EQ(found != entries.end(), c.store_has_entry) << key;
    if (c.store_has_entry) {
      EXPECT_EQ(found->second, c.entry_is_file_value ? file_value(key) : stored_value(key)) << key;
    }
  }
  EXPECT_EQ(entries[proxy_password_entry()], "pw");
}

INSTANTIATE_TEST_SUITE_P(
    FileByStore, CredentialTableTest,
    ::testing::Values(
        // A clear value moves into the store and replaces what it held.
        CredentialCase{"ClearHas", InFile::Clear, InStore::Has, true, true, false, false, true, true},
        CredentialCase{"ClearLacks", InFile::Clear, InStore::Lacks, true, true, false, false, true, true},
        // It stays in the file until a store answers.
        CredentialCase{"ClearSilent", InFile::Clear, InStore::Silent, true, true, true, false, true, true},
        // Null means "kept in the store": read from there, never removed; one
        // the store did not give is unknown, not empty.
        CredentialCase{"NullHas", InFile::Null, InStore::Has, false, true, false, false, true, false},
        CredentialCase{"NullLacks", InFile::Null, InStore::Lacks, false, false, false, false, false, false},
        CredentialCase{"NullSilent", InFile::Null, InStore::Silent, false, false, false, false, true, false},
        CredentialCase{"MissingHas", InFile::Missing, InStore::Has, false, true, false, false, true, false},
        CredentialCase{"MissingLacks", InFile::Missing, InStore::Lacks, false, false, false, false, false, false},
        CredentialCase{"MissingSilent", InFile::Missing, InStore::Silent, false, false, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

class CredentialStoreTest : public CredentialTableTest {};

TEST_F(CredentialStoreTest, OnlyAnExplicitClearRemovesAnEntry) {
  ASSERT_TRUE(store_->set(proxy_password_entry(), "old"));
  ASSERT_TRUE(store_->set(channel_entry("feishu", "app_secret"), "kept"));
  Settings s;
  s.proxy.password = "";
  ChannelSettings feishu;
  feishu.name = "feishu";
  s.channels.push_back(feishu);
  ASSERT_TRUE(save_settings(s));

  auto entries = store_->entries();
  EXPECT_FALSE(entries.contains(proxy_password_entry()));
  EXPECT_EQ(entries[channel_entry("feishu", "app_secret")], "kept");
  EXPECT_NE(settings_reply_text(s).find(R"("password":null,"password_set":false})"), std::string::npos)
      << "a cleared secret is not set";
  auto loaded = load_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->proxy.password, std::nullopt);
}

TEST_F(CredentialStoreTest, SecretsUnknownAtLoadAreFetchedOnceTheStoreAnswers) {
  ASSERT_TRUE(store_->set(proxy_password_entry(), "pw"));
  fs::create_directories(settings_path().parent_path());
  std::ofstream(settings_path(), std::ios::binary) << R"({"proxy": {"password": null}})";
  store_->set_available(false);
  auto loaded = load_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->proxy.password, std::nullopt);

  store_->set_available(true);
  Settings filled = load_credentials(*loaded);
  EXPECT_EQ(filled.proxy.password, std::optional<std::string>("pw"));
}

}  // namespace
}  // namespace vorl::core::config
