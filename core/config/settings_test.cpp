// settings.json: the exact file form, the strict reader, load and save with
// the identity kept, broken files set aside, and secrets kept out of the file.
#include "core/config/settings_store.hpp"

#include <barrier>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/credential_store.hpp"
#include "core/config/credentials.hpp"
#include "core/config/identity.hpp"
#include "core/config/paths.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::config {
namespace {

namespace fs = std::filesystem;
using vorl::testing::read_file;

// Only the name and the app secret are set; the other fields keep their member initialisers, so
// the channel is disabled with empty texts and no optional values. The name matters beyond
// display, because the credential store files secrets under it, as in "channel/feishu/app_secret".
ChannelSettings channel(std::string name, std::optional<std::string> app_secret = std::nullopt) {
  ChannelSettings c;
  c.name = std::move(name);
  c.app_secret = std::move(app_secret);
  return c;
}

// The defaults record as the file holds it.
constexpr std::string_view kDefaultText = R"({
  "active_provider": null,
  "active_model": null,
  "active_api_type": null,
  "default_context_tokens": 128000,
  "default_thinking_level": "Medium",
  "keybindings": {
    "quit": null,
    "submit": null,
    "new_line": null,
    "history_prev": null,
    "history_next": null,
    "autocomplete": null,
    "command_palette": null,
    "tree_selector": null,
    "skill_selector": null
  },
  "compaction": {
    "enabled": true,
    "threshold": 0.8,
    "keep_recent_tokens": 20000
  },
  "retry": {
    "enabled": true,
    "max_retries": 3,
    "base_delay_ms": 1000,
    "max_delay_ms": 60000
  },
  "images": {
    "auto_resize": false,
    "max_width": null,
    "max_height": null
  },
  "skills": [],
  "shell_command_prefix": null,
  "steering_mode": "OneAtATime",
  "follow_up_mode": "OneAtATime",
  "extensions": {},
  "enable_skill_commands": true,
  "block_images": false,
  "esc_behavior": "ImmediateStop",
  "proxy": {
    "enabled": false,
    "proxy_type": "",
    "host": "",
    "port": 0,
    "username": null,
    "password": null
  },
  "channels": [],
  "language": "en",
  "theme": "light"
})";

// Compares whole texts, so a change in key order, indentation or number form fails here. The
// expected text ends at the closing brace, without a final newline.
TEST(SettingsJsonTest, DefaultsAreWrittenExactly) {
  EXPECT_EQ(write_settings_json(default_settings()), kDefaultText);
  // Three steps up from core/config/settings_test.cpp: to core/config, to core, then to the root
  // that holds defaults/. The defaults/settings.json there must equal the same constant, so a
  // changed default has to be made in the code, in kDefaultText and in that file together.
  const fs::path repo = fs::path(__FILE__).parent_path().parent_path().parent_path();
  EXPECT_EQ(read_file(repo / "defaults" / "settings.json"), kDefaultText);
}

TEST(SettingsJsonTest, NestedValuesAreWrittenInPrettyForm) {
  Settings s;
  s.skills = {"review"};
  // The names go in as b before a, and z before a inside b, while the text expected below has them
  // sorted at both levels.
  s.extensions = {{"b", {{"z", 1}, {"a", true}}}, {"a", nullptr}};
  s.channels.push_back(channel("feishu"));
  s.channels.back().domain = "lark";
  // A whole number must still be written as a float: 1.0F becomes "1.0", not "1".
  s.compaction.threshold = 1.0F;
  const std::string text = write_settings_json(s);
  EXPECT_NE(text.find("  \"skills\": [\n    \"review\"\n  ],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"extensions\": {\n    \"a\": null,\n    \"b\": {\n      \"a\": true,\n"
                      "      \"z\": 1\n    }\n  },\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  \"channels\": [\n    {\n      \"name\": \"feishu\",\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"threshold\": 1.0,"), std::string::npos) << text;
  // The written text must read back to an equal record, which ties the writer and the strict
  // reader to the same keys and value forms.
  auto back = read_settings_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);
}

TEST(SettingsJsonTest, ReaderAcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The rows pin the edges of the reader. 4294967295 is the largest 32-bit unsigned value and one
  // more is refused, as is port 65536, one above the 16-bit limit. 128000.0 is refused although
  // its value is whole, because the written form is not an integer. Null passes for active_model
  // but not for plain texts, flags, lists or records. A repeated key fails at the top level and
  // inside a record, whereas an unknown key is skipped with all it contains. A leading byte order
  // mark or a second value after the first fails; a trailing newline does not.
  const Case cases[] = {
      {R"({"active_model": null})", true},
      {R"({"default_context_tokens": 4294967295})", true},
      {R"({"default_context_tokens": 4294967296})", false},
      {R"({"default_context_tokens": -1})", false},
      {R"({"default_context_tokens": 1.5})", false},
      {R"({"default_context_tokens": 128000.0})", false},
      {R"({"default_thinking_level": "medium"})", false},
      {R"({"steering_mode": "oneAtATime"})", false},
      {R"({"esc_behavior": "immediateStop"})", false},
      {R"({"language": null})", false},
      {R"({"skills": null})", false},
      {R"({"proxy": null})", false},
      {R"({"compaction": null})", false},
      {R"({"theme": "dark", "theme": "light"})", false},
      {R"({"proxy": {"port": 65536}})", false},
      {R"({"proxy": {"port": -1}})", false},
      {R"({"proxy": {"host": "h", "host": "h"}})", false},
      {R"({"retry": {"base_delay_ms": 1.5}})", false},
      {R"({"keybindings": {"quit": 5}})", false},
      {R"({"compaction": {"enabled": null}})", false},
      {R"({"channels": [{"name": null}]})", false},
      {R"({"unknown": {"deep": [1, {"x": null}]}, "activeProvider": "x"})", true},
      {"", false},
      {"  \n", false},
      {"\xEF\xBB\xBF{}", false},
      {R"(["a", "b"])", false},
      {R"({} {})", false},
      {"{}\n", true},
  };
  for (const auto& c : cases) {
    auto read = read_settings_json(c.text);
    // The error is only touched when the read failed, since a successful result holds none. EXPECT
    // rather than ASSERT lets the loop go on to the remaining rows.
    EXPECT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " -> " + read.error().to_string());
  }
}

TEST(SettingsJsonTest, MissingKeysTakeTheirDefaults) {
  auto empty = read_settings_json("{}");
  ASSERT_TRUE(empty);
  Settings expected;
  // A file without this key does not get the same level as a fresh record: Settings starts at
  // Medium, but the reader's default for the absent key is Minimal. An empty object is therefore
  // not equal to default_settings().
  expected.default_thinking_level = llm::ThinkingLevel::Minimal;
  EXPECT_EQ(*empty, expected);

  // The two compaction records have different contents, yet the second is neither merged nor
  // preferred: the repeated key fails the whole read.
  auto nested = read_settings_json(
      R"({"images": {}, "compaction": {}, "retry": {}, "proxy": {"host": "p"},
          "default_thinking_level": {"High": null}, "esc_behavior": {"ImmediateStop": null},
          "channels": [{}], "Theme": "dark", "language": "fr",
          "compaction": {"threshold": 1}})");
  EXPECT_FALSE(nested) << "compaction given twice";

  // The same text without the second compaction record, so the remaining values can be checked. It
  // also covers the object form of an enumeration, such as {"High": null}, and an integer 1 read
  // into the float threshold.
  auto read = read_settings_json(
      R"({"images": {}, "compaction": {"threshold": 1}, "retry": {}, "proxy": {"host": "p"},
          "default_thinking_level": {"High": null}, "esc_behavior": {"ImmediateStop": null},
          "channels": [{}], "Theme": "dark", "language": "fr"})");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_TRUE(read->images.auto_resize) << "an images record without the key";
  EXPECT_EQ(read->compaction.threshold, 1.0F);
  EXPECT_EQ(read->retry, RetrySettings{});
  ProxySettings proxy;
  proxy.host = "p";
  EXPECT_EQ(read->proxy, proxy);
  EXPECT_EQ(read->default_thinking_level, llm::ThinkingLevel::High);
  ASSERT_EQ(read->channels.size(), 1u);
  // An empty object is a valid channel, with an empty name; a name that is present but null is
  // refused in the reader cases above.
  EXPECT_EQ(read->channels[0], ChannelSettings{});
  // Keys are case-sensitive, so "Theme" counts as unknown and its "dark" is dropped.
  EXPECT_EQ(read->theme, "light");
  EXPECT_EQ(read->language, "fr");
  EXPECT_FALSE(default_settings().images.auto_resize);
}

TEST(SettingsJsonTest, ChannelAllowedSendersAreKeptAndDefaultToNone) {
  auto read = read_settings_json(
      R"({"channels":[{"name":"feishu","domain":"lark","allowed_senders":["ou_1","ou_2"]},{"name":"old"}]})");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->channels.size(), 2u);
  EXPECT_EQ(read->channels[0].allowed_senders, (std::vector<std::string>{"ou_1", "ou_2"}));
  EXPECT_TRUE(read->channels[1].allowed_senders.empty()) << "a record from before the key";
  // A second trip through writer and reader shows that both the filled list and the empty one
  // survive a save.
  auto again = read_settings_json(write_settings_json(*read));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->channels, read->channels);
  // One element that is not a text fails the whole settings read, not just its channel.
  EXPECT_FALSE(read_settings_json(R"({"channels":[{"allowed_senders":[1]}]})"));
}

// The reply is the file's record, compact: its key order, 0.8 as 0.8 (not
// the widened 0.800000011920929), and each secret as a flag beside a null.
TEST(SettingsJsonTest, TheReplyTextKeepsTheFilesOrderAndNumbersAndOnlyFlagsSecrets) {
  Settings s;
  s.proxy.password = "hunter2";
  s.channels.push_back(channel("feishu", "app-secret-value"));
  s.channels.back().encrypt_key = "";  // a clear holds no value
  // Spelled out in full because the order is part of the contract: the "_set" flag comes directly
  // after its key. The password gives null and true, while the empty encrypt_key gives null and
  // false, the same as the absent verification_token.
  EXPECT_EQ(settings_reply_text(s),
            R"({"active_provider":null,"active_model":null,"active_api_type":null,"default_context_tokens":128000,)"
            R"("default_thinking_level":"Medium","keybindings":{"quit":null,"submit":null,"new_line":null,)"
            R"("history_prev":null,"history_next":null,"autocomplete":null,"command_palette":null,)"
            R"("tree_selector":null,"skill_selector":null},)"
            R"("compaction":{"enabled":true,"threshold":0.8,"keep_recent_tokens":20000},)"
            R"("retry":{"enabled":true,"max_retries":3,"base_delay_ms":1000,"max_delay_ms":60000},)"
            R"("images":{"auto_resize":false,"max_width":null,"max_height":null},"skills":[],)"
            R"("shell_command_prefix":null,"steering_mode":"OneAtATime","follow_up_mode":"OneAtATime",)"
            R"("extensions":{},"enable_skill_commands":true,"block_images":false,"esc_behavior":"ImmediateStop",)"
            R"("proxy":{"enabled":false,"proxy_type":"","host":"","port":0,"username":null,)"
            R"("password":null,"password_set":true},)"
            R"("channels":[{"name":"feishu","enabled":false,"connection_mode":"","app_id":null,)"
            R"("app_secret":null,"app_secret_set":true,"encrypt_key":null,"encrypt_key_set":false,)"
            R"("verification_token":null,"verification_token_set":false,"webhook_path":null,)"
            R"("domain":"","allowed_senders":[]}],"language":"en","theme":"light"})");
  // 0.7F is not exactly 0.7 either; widened to double it would print as 0.699999988079071, so the
  // value must be written at float precision.
  s.compaction.threshold = 0.7F;
  EXPECT_NE(settings_reply_text(s).find(R"("threshold":0.7,)"), std::string::npos);

  // The single-channel text has the same form as the channel's entry in the settings reply above,
  // so a new channel field changes both expectations.
  const std::string compact = channel_compact_text(s.channels[0]);
  EXPECT_EQ(compact,
            R"({"name":"feishu","enabled":false,"connection_mode":"","app_id":null,)"
            R"("app_secret":null,"app_secret_set":true,"encrypt_key":null,"encrypt_key_set":false,)"
            R"("verification_token":null,"verification_token_set":false,"webhook_path":null,)"
            R"("domain":"","allowed_senders":[]})");
  EXPECT_EQ(channel_compact_text(std::nullopt), "null");
}

// Each test runs on a fresh fixture with its own FakeHome and an empty in-memory credential store.
// The installed store is process-wide state, so it is set before and removed after each test. The
// fixture keeps a shared pointer to the same store, which lets a test look at its entries or make
// it unavailable while load_settings and save_settings use it.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { install_credential_store(store_); }
  void TearDown() override { install_credential_store(nullptr); }

  // Puts raw text on disk without going through save_settings, so clear secrets, unknown keys and
  // broken contents arrive exactly as given. Binary mode leaves the bytes alone, and the temporary
  // stream closes at the end of its statement, before a load can read the file.
  void write_settings(const std::string& text) {
    fs::create_directories(settings_path().parent_path());
    std::ofstream(settings_path(), std::ios::binary) << text;
  }
  // Matches by prefix because the rest of the name is a time. The settings directory must exist
  // already, or the iterator throws; the order of the result is unspecified.
  std::vector<fs::path> broken_copies() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(settings_path().parent_path())) {
      if (entry.path().filename().string().starts_with("settings.json.broken-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  vorl::testing::FakeHome home_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
};

TEST_F(SettingsStoreTest, MissingFileIsCreatedWithDefaults) {
  auto loaded = load_settings();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(*loaded, default_settings());
  EXPECT_EQ(read_file(settings_path()), kDefaultText);
  // The mask keeps the nine permission bits, and the result must be 0600: the owner reads and
  // writes, group and others get nothing.
  EXPECT_EQ(fs::status(settings_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, SaveKeepsCurrentIdentityAndDropsUnknownKeys) {
  write_settings(R"({"current_identity": "work", "theme": "dark", "mystery": [1, 2]})");
  auto loaded = load_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->theme, "dark");
  loaded->language = "zh";
  // The load found no clear credentials and so did not rewrite the file; this save is what drops
  // the unknown key. The identity is not part of Settings and is carried over from the old file's
  // text.
  ASSERT_TRUE(save_settings(*loaded));

  const std::string text = read_file(settings_path());
  EXPECT_EQ(text.find("mystery"), std::string::npos);
  // The kept identity is written as the last member, after theme.
  EXPECT_NE(text.find("  \"theme\": \"dark\",\n  \"current_identity\": \"work\"\n}"),
            std::string::npos)
      << text;
  EXPECT_EQ(read_current_identity(), "work");
  auto again = load_settings();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

TEST_F(SettingsStoreTest, CorruptFileFailsToLoadAndSurvivesTheNextSave) {
  // This is well-formed JSON that fails only on the null language. That difference lets the save
  // below still pick out current_identity, which is read from the plain JSON value before the
  // strict reader refuses the record.
  const std::string corrupt = R"({"theme": "dark", "language": null, "current_identity": "work"})";
  write_settings(corrupt);
  auto loaded = load_settings();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), CoreErrorKind::Serialization);
  EXPECT_TRUE(loaded.error().to_string().starts_with("Serialization error: ")) << loaded.error().to_string();
  EXPECT_EQ(read_file(settings_path()), corrupt) << "a failed load changes nothing";

  Settings changed = default_settings();
  changed.theme = "dark";
  ASSERT_TRUE(save_settings(changed));
  // The save had to move the unreadable record aside before writing, so exactly one copy exists
  // and it holds the old bytes unchanged.
  auto copies = broken_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), corrupt);
  auto reread = load_settings();
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->theme, "dark");
  EXPECT_EQ(read_current_identity(), "work") << "the identity of the broken file is kept";
}

TEST_F(SettingsStoreTest, TwoSavesOverABrokenFileSetItAsideOnceAndBothLand) {
  const std::string corrupt = R"({"theme": 7})";
  write_settings(corrupt);
  Settings dark = default_settings();
  dark.theme = "dark";
  Settings chinese = default_settings();
  chinese.language = "zh";
  // Both threads wait here until the other arrives, so the two saves start as close together as
  // possible and contend for the save lock.
  std::barrier start(2);
  // Each thread writes only its own element, and the jthreads join at the end of the block below,
  // so the results can be read afterwards without a lock.
  std::vector<std::expected<void, CoreError>> results(2);
  {
    std::jthread first([&] {
      start.arrive_and_wait();
      results[0] = save_settings(dark);
    });
    std::jthread second([&] {
      start.arrive_and_wait();
      results[1] = save_settings(chinese);
    });
  }
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().to_string();
  const auto copies = broken_copies();
  // Whichever save takes the lock first sets the broken file aside and writes a good one; the
  // second then finds a file that loads and makes no further copy.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), corrupt);
  auto reread = load_settings();
  ASSERT_TRUE(reread) << reread.error().to_string();
  // A save writes the whole record, so the later one wins entirely. A mix of the dark theme and
  // the "zh" language would mean the writes had been merged.
  EXPECT_TRUE(*reread == dark || *reread == chinese);
}

TEST_F(SettingsStoreTest, UnreadableFileIsAnIoError) {
  // A directory at the file's path exists, so the load does not take the branch that creates
  // defaults, but it cannot be read as text.
  fs::create_directories(settings_path());
  auto loaded = load_settings();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), CoreErrorKind::Io);
  EXPECT_TRUE(loaded.error().to_string().starts_with("IO error: ")) << loaded.error().to_string();

  // The empty directory has to go before a regular file can take the same path.
  fs::remove(settings_path());
  write_settings("{\"theme\": \"\xFF\"}");
  loaded = load_settings();
  ASSERT_FALSE(loaded);
  // The UTF-8 check belongs to reading the text, ahead of JSON parsing, so the kind is Io and not
  // Serialization.
  EXPECT_EQ(loaded.error().kind(), CoreErrorKind::Io) << "bytes that are not UTF-8";
}

TEST_F(SettingsStoreTest, ClearSecretsMoveIntoTheStoreAndLeaveTheFile) {
  write_settings(R"({"proxy": {"host": "p", "password": "hunter2"},
                     "channels": [{"name": "feishu", "app_secret": "s3", "encrypt_key": null}]})");
  // One load does the whole move: it reads the clear values, hands them to the store, rewrites the
  // file with null and returns the record with the secrets still filled in.
  auto loaded = load_settings();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->proxy.password, std::optional<std::string>("hunter2"));
  EXPECT_EQ(loaded->channels[0].app_secret, std::optional<std::string>("s3"));

  const std::string text = read_file(settings_path());
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"s3\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"password\": null"), std::string::npos);
  auto entries = store_->entries();
  // The key is "proxy/password" for the proxy and "channel/<name>/<field>" for a channel. Absence
  // is tested with contains below, since indexing a missing key would yield an empty text.
  EXPECT_EQ(entries["proxy/password"], "hunter2");
  EXPECT_EQ(entries["channel/feishu/app_secret"], "s3");
  EXPECT_FALSE(entries.contains("channel/feishu/encrypt_key"));

  auto again = load_settings();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->proxy.password, std::optional<std::string>("hunter2")) << "read from the store";

  // An empty text is the request to clear, and the save removes the store's entry for it.
  again->proxy.password = "";
  ASSERT_TRUE(save_settings(*again));
  EXPECT_FALSE(store_->entries().contains("proxy/password")) << "a cleared secret leaves the store";
}

TEST_F(SettingsStoreTest, WithoutAnsweringStoreSecretsNeverReachTheFile) {
  store_->set_available(false);
  write_settings(R"({"proxy": {"password": "hunter2"}})");
  auto loaded = load_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->proxy.password, std::optional<std::string>("hunter2"));
  EXPECT_NE(read_file(settings_path()).find("hunter2"), std::string::npos)
      << "the clear value stays where it was until a store answers";

  loaded->theme = "dark";
  // This secret differs from the password in that the old file does not hold it. The save compares
  // against the old file's record: a clear value already there may stay until a store takes it,
  // but a new one is written as null.
  loaded->channels.push_back(channel("feishu", "new-secret"));
  ASSERT_TRUE(save_settings(*loaded));
  const std::string text = read_file(settings_path());
  EXPECT_NE(text.find("hunter2"), std::string::npos) << "still not moved";
  EXPECT_EQ(text.find("new-secret"), std::string::npos) << "a new secret is kept for the session only";
  EXPECT_NE(text.find("\"theme\": \"dark\""), std::string::npos);

  // Once a store answers, the next start moves the old value out.
  store_->set_available(true);
  // Nothing else needs to trigger the move: the next load finds the clear password again, and this
  // time the store accepts it.
  auto later = load_settings();
  ASSERT_TRUE(later);
  EXPECT_EQ(read_file(settings_path()).find("hunter2"), std::string::npos);
  EXPECT_EQ(store_->entries()["proxy/password"], "hunter2");
}

TEST_F(SettingsStoreTest, NoStoreInstalledKeepsNewSecretsOutOfTheFile) {
  // Takes out the store that SetUp installed. There is no settings file yet either, so no old
  // clear value exists for the save to keep, and it must succeed while leaving the password out.
  install_credential_store(nullptr);
  Settings s;
  s.proxy.password = "typed-in";
  ASSERT_TRUE(save_settings(s));
  EXPECT_EQ(read_file(settings_path()).find("typed-in"), std::string::npos);
}

}  // namespace
}  // namespace vorl::core::config
