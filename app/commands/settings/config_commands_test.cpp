// The configuration commands as the page calls them, through the dispatcher,
// in a fake home: catalogue edits, the current model's selection, the
// compaction switch, the settings with their secrets masked, and edits made
// at the same moment.
#include "app/commands/settings/config_commands.hpp"

#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "base/files_seam_for_tests.hpp"
#include "core/config/credential_store.hpp"
#include "core/config/models.hpp"
#include "core/config/paths.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::testing::read_file;
using vorl::testing::reply_json;

using vorl::testing::write_file;

// A model as models.json holds it after a save: every record key, snake case.
json stored_model(const std::string& id, const std::string& name, const std::string& api_type = "openai",
                  json cost = {{"input", 0.0}, {"output", 0.0}, {"cache_read", 0.0}, {"cache_write", 0.0}},
                  bool reasoning = false, json input = {"text"}, int context_window = 1000) {
  // The address and key name are derived from the id, so "a" gets KEY_a and a mix-up between
  // models shows in the comparison. The .invalid domain is reserved and never resolves.
  return {{"id", id},
          {"name", name},
          {"base_url", "https://" + id + ".invalid"},
          {"api_key_env", "KEY_" + id},
          {"api_type", api_type},
          {"reasoning", reasoning},
          {"vision", false},
          {"input", input},
          {"cost", cost},
          {"context_window", context_window},
          {"max_tokens", 100}};
}

// deepseek: "a" twice (the first with a price and reasoning) and "b", written
// partly in camel case and with a key no record has; solo: "s" alone.
std::string starting_catalogue() {
  // Its price leaves out the two cache fields, which saved_start expects back as 0.0.
  json first = stored_model("a", "A one", "openai", {{"input", 3}, {"output", 15}}, true, {"text", "image"});
  // Swaps the snake-case key for its camel-case form, to show that both are read while a save
  // writes snake case.
  first.erase("base_url");
  first["baseUrl"] = "https://a.invalid";
  first["comment"] = "not a record key";
  json providers = {
      {"deepseek", {{"models", {first, stored_model("a", "A two"), stored_model("b", "B")}}}},
      {"solo", {{"user_agent", "Solo/1.0"}, {"models", {stored_model("s", "S")}}}}};
  return json{{"providers", providers}}.dump(2);
}

// The starting catalogue as a save writes it back.
json saved_start() {
  // The first "a" comes back with base_url in snake case, the two cache prices filled in and the
  // unknown "comment" key gone.
  json first = stored_model("a", "A one", "openai",
                            {{"input", 3.0}, {"output", 15.0}, {"cache_read", 0.0}, {"cache_write", 0.0}}, true,
                            {"text", "image"});
  // The user agent that the starting file leaves out for deepseek is written as null, while solo
  // keeps its own.
  return {{"providers",
           {{"deepseek", {{"user_agent", nullptr}, {"models", {first, stored_model("a", "A two"), stored_model("b", "B")}}}},
            {"solo", {{"user_agent", "Solo/1.0"}, {"models", {stored_model("s", "S")}}}}}}};
}

// The arguments in the camel-case names the page uses. The context window of 0 and the 4096 tokens
// differ from the 1000 and 100 of stored_model, so an edit that misses either field is noticed.
json model_form(const std::string& provider, const std::string& id, const std::string& name = "Edited",
                const std::string& api_type = "anthropic") {
  return {{"provider", provider}, {"modelId", id},          {"modelName", name},
          {"apiKeyEnv", "NEW_KEY"}, {"baseUrl", "https://new.invalid"}, {"apiType", api_type},
          {"contextWindow", 0u},    {"maxTokens", 4096u}};
}

json with(json form, const json& patch) {
  // A merge patch replaces the keys it names and leaves the rest, so a case states just the one
  // argument it spoils.
  form.merge_patch(patch);
  return form;
}

// What a form leaves in a model's six editable fields.
json edited(json model, const std::string& name = "Edited", const std::string& api_type = "anthropic") {
  // The price, reasoning, vision and input kinds stay as the given model has them, since an update
  // must not reset them.
  model["name"] = name;
  model["base_url"] = "https://new.invalid";
  model["api_key_env"] = "NEW_KEY";
  model["api_type"] = api_type;
  model["context_window"] = 0;
  model["max_tokens"] = 4096;
  return model;
}

// Gives each test its own fake home, application state and command harness, so files and
// selections do not pass from one test to the next.
class ConfigCommandsTest : public ::testing::Test {
 protected:
  // Turns a reply into the text the page would see: "null" for a plain success, or the message
  // after "error: ".
  std::string call(const std::string& name, json args = json::object()) {
    return vorl::testing::page_text(harness_.call(name, std::move(args)));
  }
  static json catalogue() { return json::parse(read_file(core::config::models_config_path())); }
  static json settings_file() { return json::parse(read_file(core::config::settings_path())); }
  // Selects deepseek's "a" in settings.json and initialises.
  void initialize_with_a_selected() {
    write_file(core::config::settings_path(),
               json{{"active_provider", "deepseek"}, {"active_model", "a"}, {"active_api_type", "openai"}}.dump());
    // A failed ASSERT leaves this helper and not the test that called it, so the test goes on with
    // its next line.
    ASSERT_EQ(call("initialize"), "null");
  }

  // Members are built in this order and destroyed in reverse. The home is there before the state
  // and the harness are made, and it goes after both.
  vorl::testing::FakeHome home_;
  vorl::testing::FreshAppState fresh_;
  vorl::testing::CommandHarness harness_;
};

struct EditCase {
  const char* name;
  const char* command;
  json args;
  // Compared whole, except for a serialization error, where the text after the prefix is not
  // pinned.
  std::string reply = "null";
  // models.json afterwards; null: its bytes as they were.
  json file = nullptr;
  std::string catalogue = starting_catalogue();
};

// Runs each command on a freshly written catalogue and compares the reply and the whole file.
// Comparing everything, and not just the edited model, is what shows that neighbours and
// duplicates are left as they were.
TEST_F(ConfigCommandsTest, CatalogueEditsChangeOnlyTheirModelAndRewriteTheFileInSnakeCase) {
  json added_to_deepseek = saved_start();
  // The price, reasoning and input kinds of stored_model's defaults match what a newly added model
  // gets, so only the form's own fields are set below.
  json added = stored_model("n", "New", "anthropic");
  added["base_url"] = "https://new.invalid";
  added["api_key_env"] = "NEW_KEY";
  added["context_window"] = 0;
  added["max_tokens"] = 4096;
  added_to_deepseek["providers"]["deepseek"]["models"].push_back(added);
  json added_to_new = saved_start();
  added_to_new["providers"]["fresh"] = {{"user_agent", nullptr}, {"models", {added}}};
  json first_edited = saved_start();
  // A reference into first_edited, so the assignment below changes the expected file in place.
  // Just the first of the two "a" models is edited, and it keeps its price of 3 and 15 and its
  // image input.
  auto& first = first_edited["providers"]["deepseek"]["models"][0];
  first = edited(first);
  json solo_gone = saved_start();
  // The whole provider goes, because "s" was its one model.
  solo_gone["providers"].erase("solo");
  json b_gone = saved_start();
  // Index 2 is "b": the two models called "a" stand at 0 and 1.
  b_gone["providers"]["deepseek"]["models"].erase(2);
  json both_a_gone = saved_start();
  // Deleting by id takes both "a" entries, where an update changes the first alone.
  both_a_gone["providers"]["deepseek"]["models"] = {stored_model("b", "B")};

  const std::vector<EditCase> cases = {
      {"add to a provider there", "add_custom_model", model_form("deepseek", "n", "New"), "null", added_to_deepseek},
      {"add to a new provider", "add_custom_model", model_form("fresh", "n", "New"), "null", added_to_new},
      {"update the first of two with one id", "update_model", model_form("deepseek", "a"), "null", first_edited},
      {"update under a provider not there", "update_model", model_form("other", "s"),
       "error: Provider other not found"},
      {"update a model the provider lacks", "update_model", model_form("deepseek", "s"),
       "error: Model s not found in provider deepseek"},
      {"delete every model of an id", "delete_model", {{"provider", "deepseek"}, {"modelId", "a"}}, "null",
       both_a_gone},
      {"delete the last model of a provider", "delete_model", {{"provider", "solo"}, {"modelId", "s"}}, "null",
       solo_gone},
      {"delete a model not there", "delete_model", {{"provider", "deepseek"}, {"modelId", "zz"}}, "null",
       saved_start()},
      {"delete one", "delete_model", {{"provider", "deepseek"}, {"modelId", "b"}}, "null", b_gone},
      {"delete under a provider not there", "delete_model", {{"provider", "Solo"}, {"modelId", "s"}},
       "error: Provider Solo not found"},
      {"negative count", "update_model", with(model_form("deepseek", "a"), {{"contextWindow", -1}}),
       "error: invalid args `contextWindow` for command `update_model`: invalid value: integer `-1`, expected u32"},
      {"fractional count", "add_custom_model", with(model_form("deepseek", "a"), {{"maxTokens", 1.5}}),
       "error: invalid args `maxTokens` for command `add_custom_model`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"a catalogue that does not load", "add_custom_model", model_form("deepseek", "n"),
       "error: Serialization error: ", nullptr, "{broken"},
      {"a catalogue that does not load", "delete_model", {{"provider", "deepseek"}, {"modelId", "a"}},
       "error: Serialization error: ", nullptr, "{broken"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (" + c.command + ")");
    // Written anew for every case, so no case builds on the edit before it and their order does
    // not matter.
    write_file(core::config::models_config_path(), c.catalogue);
    const std::string reply = call(c.command, c.args);
    if (c.reply.starts_with("error: Serialization error: ")) {
      EXPECT_TRUE(reply.starts_with(c.reply)) << reply;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    // A refused command must not rewrite the file, so its bytes are compared, camel-case key and
    // all. Deleting a model that is not there succeeds instead, and so is expected to leave the
    // file in its saved form.
    if (c.file.is_null()) {
      EXPECT_EQ(read_file(core::config::models_config_path()), c.catalogue);
    } else {
      EXPECT_EQ(catalogue(), c.file);
    }
  }
  // The state was never initialised here, so this also covers edits made while no settings are
  // loaded.
  EXPECT_FALSE(fs::exists(core::config::settings_path())) << "no settings loaded, none written";
}

TEST_F(ConfigCommandsTest, TheCatalogueArrivesInRecordKeyOrderWithNullsAndFloats) {
  const std::string built_in = call("get_models_config");
  // Compares the number of providers with the built-in catalogue's; the exact form of a model is
  // checked further down.
  EXPECT_EQ(json::parse(built_in)["providers"].size(), core::config::default_models_config().providers.size());
  EXPECT_TRUE(fs::exists(core::config::models_config_path())) << "a missing catalogue is written first";

  // Dumping plain json sorts the keys, so the file starts the model with "apiKeyEnv". A reply that
  // starts with "id" therefore takes its order from the record and not from the file's own key
  // order.
  const json model = {{"maxTokens", 7}, {"id", "m"},       {"name", "M"},         {"baseUrl", "u"},
                      {"apiKeyEnv", "K"}, {"apiType", "t"},  {"reasoning", false},  {"vision", true},
                      {"input", json::array()}, {"cost", {{"input", 1}, {"output", 2}}}, {"contextWindow", 9}};
  write_file(core::config::models_config_path(), json{{"providers", {{"p", {{"models", {model}}}}}}}.dump());
  // Compared as text on purpose: as parsed values 1 and 1.0 are equal and key order is lost, so
  // neither the float form nor the order would be checked.
  EXPECT_EQ(call("get_models_config"),
            R"({"providers":{"p":{"user_agent":null,"models":[{"id":"m","name":"M","base_url":"u","api_key_env":"K",)"
            R"("api_type":"t","reasoning":false,"vision":true,"input":[],)"
            R"("cost":{"input":1.0,"output":2.0,"cache_read":0.0,"cache_write":0.0},"context_window":9,)"
            R"("max_tokens":7}]}}})");
  // A model must have a name, whereas the missing user agent and cache prices above were filled
  // in.
  json nameless = model;
  nameless.erase("name");
  write_file(core::config::models_config_path(), json{{"providers", {{"p", {{"models", {nameless}}}}}}}.dump());
  EXPECT_TRUE(call("get_models_config").starts_with("error: Serialization error: missing field `name`"));
  // Valid JSON of the wrong shape is reported with the same prefix as a missing field.
  write_file(core::config::models_config_path(), "[]");
  EXPECT_TRUE(call("get_models_config").starts_with("error: Serialization error: "));
}

// Follows one selected model through an edit, the compaction switch and its deletion. The steps
// build on each other: the settings are loaded halfway, and the deletion needs the selection still
// in place.
TEST_F(ConfigCommandsTest, EditsOfTheCurrentModelReachTheSettingsButNotTheRunningState) {
  write_file(core::config::models_config_path(), starting_catalogue());
  // Before initialize nothing is loaded, so the switch and the reading of the settings both fail
  // and do not fall back to defaults.
  EXPECT_EQ(call("set_compaction_enabled", {{"enabled", false}}), "error: Settings not loaded");
  EXPECT_EQ(call("get_settings"), "error: Settings not loaded");
  initialize_with_a_selected();
  // Taken after initialize, so that whatever it may write is already in the bytes compared below.
  const std::string settings_before = read_file(core::config::settings_path());

  EXPECT_EQ(call("update_model", model_form("deepseek", "b")), "null");
  EXPECT_EQ(read_file(core::config::settings_path()), settings_before) << "not the current model";

  // The same provider and id as the selection, with the api type changed from "openai" to
  // "deepseek", so the settings have to follow.
  EXPECT_EQ(call("update_model", model_form("deepseek", "a", "A", "deepseek")), "null");
  EXPECT_EQ(settings_file()["active_api_type"], "deepseek");
  // The settings file now says "deepseek" while the state still says "openai"; both halves are
  // checked because update_model changes only the first.
  EXPECT_EQ(*app_state().api_type->lock(), std::optional<std::string>("openai")) << "kept until selected again";

  EXPECT_EQ(call("set_compaction_enabled", {{"enabled", false}}), "null");
  EXPECT_EQ(settings_file()["compaction"]["enabled"], false);
  const std::string settings = call("get_settings");
  EXPECT_TRUE(settings.starts_with(R"({"active_provider":"deepseek","active_model":"a","active_api_type":"deepseek",)"))
      << settings;
  // The starting file named no compaction, so the threshold and the kept tokens show the defaults
  // beside the changed switch. Matching the text from one section to the next also pins their
  // order.
  EXPECT_NE(settings.find(R"(,"compaction":{"enabled":false,"threshold":0.8,"keep_recent_tokens":20000},"retry":{)"),
            std::string::npos)
      << settings;

  // Deletes both models called "a" and, as the selection names that id, empties the three state
  // fields and the three settings.
  EXPECT_EQ(call("delete_model", {{"provider", "deepseek"}, {"modelId", "a"}}), "null");
  EXPECT_EQ(*app_state().provider->lock(), std::nullopt);
  EXPECT_EQ(*app_state().model->lock(), std::nullopt);
  EXPECT_EQ(*app_state().api_type->lock(), std::nullopt);
  const json saved = settings_file();
  for (const char* key : {"active_provider", "active_model", "active_api_type"}) {
    // Asserted first because indexing a const json with a missing key is undefined behaviour. It
    // also tells a key written as null from one left out.
    ASSERT_TRUE(saved.contains(key)) << key;
    EXPECT_TRUE(saved[key].is_null()) << key;
  }
}

TEST_F(ConfigCommandsTest, AFailedCatalogueSaveKeepsTheOldBytes) {
  write_file(core::config::models_config_path(), starting_catalogue());
  std::string reply;
  {
    // Renames fail only inside these braces, so the file calls after the block work normally
    // again.
    base::files_seam::ScopedCalls failing(base::files_seam::renames_failing());
    reply = call("update_model", model_form("deepseek", "a"));
  }
  EXPECT_TRUE(reply.starts_with("error: IO error: ")) << reply;
  // This is the system's text for EIO, which shows that the cause reaches the page and not just
  // the general prefix.
  EXPECT_NE(reply.find("Input/output error"), std::string::npos) << reply;
  // The edit was made in memory before the write failed, so the untouched bytes show that nothing
  // of it reached the catalogue.
  EXPECT_EQ(read_file(core::config::models_config_path()), starting_catalogue());
}

TEST_F(ConfigCommandsTest, ModelsAddedAtTheSameMomentAreAllKept) {
  write_file(core::config::models_config_path(), starting_catalogue());
  constexpr int kThreads = 8;
  // Holds the threads back until all eight have arrived, so that their reads and writes of the
  // catalogue are likely to overlap.
  std::barrier start(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value, as the loop goes on changing i while the thread runs.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      EXPECT_EQ(call("add_custom_model", model_form("fresh", "m" + std::to_string(i))), "null");
    });
  }
  // Destroying a jthread joins it, so all eight additions are finished before the file is read.
  threads.clear();
  const json saved = catalogue();  // kept: a loop over a temporary's member would dangle
  std::set<std::string> ids;
  for (const json& model : saved["providers"]["fresh"]["models"]) ids.insert(model["id"].get<std::string>());
  // Eight different ids must be there. An edit that overwrote another's would leave fewer, and a
  // set does not count a repeated id twice.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads));
  // The three models there from the start must survive the additions too.
  EXPECT_EQ(saved["providers"]["deepseek"]["models"].size(), 3u);
}

// Puts a password in the credential store and looks for it in the reply, the captured log lines
// and the settings file. The window should learn just that one is set.
TEST_F(ConfigCommandsTest, SecretsReachTheWindowOnlyAsFlags) {
  constexpr const char* kPassword = "proxy-pass-9Zq";
  auto store = std::make_shared<core::config::MemoryCredentialStore>();
  ASSERT_TRUE(store->set("proxy/password", kPassword));
  // Installed before initialize, which is where the settings are loaded.
  core::config::install_credential_store(store);
  write_file(core::config::settings_path(), R"({"proxy": {"enabled": true, "host": "p", "password": null}})");
  std::string reply;
  std::vector<std::string> lines;
  {
    // Capturing starts before initialize, so lines logged while the settings load are searched as
    // well.
    vorl::testing::LogCapture log({"vorl_agent_lib::commands", "vorl_agent_lib::commands::config",
                                   "vorl_ai_core::config::settings", "vorl_ai_core::config::models"});
    ASSERT_EQ(call("initialize"), "null");
    reply = call("get_settings");
    // Waits for the harness to go idle before copying the lines, so that late ones are among them.
    harness_.wait_idle();
    lines = log.lines();
  }
  core::config::install_credential_store(nullptr);
  const json settings = json::parse(reply);
  EXPECT_TRUE(settings["proxy"]["password"].is_null()) << reply;
  // The file holds null for the password, so this true can only come from the credential store.
  EXPECT_EQ(settings["proxy"]["password_set"], true) << reply;
  EXPECT_EQ(settings["proxy"]["host"], "p");
  // Searches the whole reply, not just the password field, so that a leak under another key would
  // fail too.
  EXPECT_EQ(reply.find(kPassword), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  EXPECT_EQ(read_file(core::config::settings_path()).find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace vorl::app::commands
