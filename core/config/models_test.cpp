// models.json: the built-in catalogue, the strict reader with its camelCase
// spellings, the exact pretty form, lookup, and files that fail to load.
#include "core/config/models_store.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/config/models_json.hpp"
#include "core/config/paths.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::config {
namespace {

namespace fs = std::filesystem;
using vorl::testing::read_file;

// Checks the JSON form of the model catalogue, lookup in it, and what the store leaves on disk.
// The reader tests mostly start from one complete model built by model_object, put into a
// catalogue by catalogue(), and spoil it in a single place. model_object leaves out the member
// named by `without` and appends `extra` as raw text, so using both replaces a member and using
// `extra` alone can repeat one. The store tests share a fixture with a fake home and go through
// the real load and save functions.
std::string model_object(const std::string& without = "", const std::string& extra = "") {
  const std::pair<std::string, std::string> members[] = {
      {"id", R"("m")"},
      {"name", R"("M")"},
      {"base_url", R"("https://h/v1")"},
      {"api_key_env", R"("K")"},
      {"api_type", R"("qwen")"},
      {"reasoning", "false"},
      {"vision", "true"},
      {"input", R"(["text"])"},
      {"cost", R"({"input": 3, "output": 0.5})"},
      {"context_window", "1000"},
      {"max_tokens", "10"},
  };
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (key == without) continue;
    // A length above 1 means a member already follows the brace. Testing the text and not the loop
    // position keeps the commas right when the first member is dropped: without "id" the text
    // starts with {"name".
    if (text.size() > 1) text += ", ";
    text += "\"" + key + "\": " + value;
  }
  // The leading comma relies on at least one member having been written, which holds because
  // `without` can drop only one of them.
  if (!extra.empty()) text += ", " + extra;
  return text + "}";
}

// Leaves user_agent out, so every case built on this also relies on that member being optional.
std::string catalogue(const std::string& model) {
  return R"({"providers": {"p": {"models": [)" + model + "]}}}";
}

TEST(ModelsJsonTest, WritesThePrettyFormExactly) {
  ModelsConfig config;
  // The values are matched to ModelConfig's fields by position, so reordering that struct changes
  // what this test builds.
  config.providers["p"].models.push_back(ModelConfig{
      "m", "M", "https://h/v1", "K", "qwen", false, true, {"text", "image"},
      CostConfig{3.0F, 0.14F, 0.075F, 0.0F}, 131072, 8192});
  config.providers["q"] = ProviderConfig{"agent/1", {}};
  // Comparing the whole text pins key order, indent, the null for an absent agent, the one-line
  // empty list and the number forms: 3.0F keeps its ".0", and 0.14F is written as 0.14, not with
  // the longer digits of its double value.
  EXPECT_EQ(write_models_json(config), R"({
  "providers": {
    "p": {
      "user_agent": null,
      "models": [
        {
          "id": "m",
          "name": "M",
          "base_url": "https://h/v1",
          "api_key_env": "K",
          "api_type": "qwen",
          "reasoning": false,
          "vision": true,
          "input": [
            "text",
            "image"
          ],
          "cost": {
            "input": 3.0,
            "output": 0.14,
            "cache_read": 0.075,
            "cache_write": 0.0
          },
          "context_window": 131072,
          "max_tokens": 8192
        }
      ]
    },
    "q": {
      "user_agent": "agent/1",
      "models": []
    }
  }
})");
  // The round trip shows that the short number forms lose nothing: each float reads back equal.
  auto back = read_models_json(write_models_json(config));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, config);
}

TEST(ModelsJsonTest, ReaderErrorsNameTheField) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Each error is a part of the expected text. Some inputs sit just past a limit: 4294967296 is
  // 2^32, one more than 32 unsigned bits hold, and 1e39 is above the largest float, about 3.4e38.
  // 128000.0 is refused for its form, though its value is whole. `baseUrl` beside `base_url`
  // counts as a duplicate because both spell one field.
  const Case cases[] = {
      {R"({"providers": {}})", ""},
      {"{}", "missing field `providers` at line 1 column 2"},
      {R"({"providers": {"p": {}}})", "missing field `models`"},
      {catalogue(model_object("", R"("baseUrl": "x")")), "duplicate field `base_url`"},
      {catalogue(model_object("", R"("context_window": 5)")), "duplicate field `context_window`"},
      {catalogue(model_object("context_window", R"("context_window": 128000.0)")), "invalid type"},
      {catalogue(model_object("context_window", R"("context_window": -1)")), "invalid"},
      {catalogue(model_object("context_window", R"("context_window": 4294967296)")), "invalid"},
      {catalogue(model_object("cost", R"("cost": {"input": 1})")), "missing field `output`"},
      {catalogue(model_object("cost", R"("cost": {"input": 1e39, "output": 1})")), "price"},
      {catalogue(model_object("id", R"("id": null)")), "invalid type"},
      {catalogue(model_object()) + " x", "trailing characters"},
      {"\xEF\xBB\xBF" + catalogue(model_object()), "expected value"},
  };
  for (const auto& c : cases) {
    auto read = read_models_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.text << " -> " << read.error().to_string();
    } else {
      // ASSERT leaves the test at once, which matters because error() may not be called on a
      // result that holds a value.
      ASSERT_FALSE(read) << c.text;
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos)
          << c.text << " -> " << read.error().to_string();
    }
  }
  // Drops each member in turn, so a field that became optional by accident would show up here
  // under its own name.
  for (const char* key : {"id", "name", "base_url", "api_key_env", "api_type", "reasoning",
                          "vision", "input", "cost", "context_window", "max_tokens"}) {
    auto read = read_models_json(catalogue(model_object(key)));
    ASSERT_FALSE(read) << key;
    EXPECT_TRUE(read.error().message().starts_with(std::string("missing field `") + key + "`"))
        << read.error().to_string();
  }
}

TEST(ModelsJsonTest, CamelCaseSpellingsAndDefaultsReadAsSnakeCase) {
  // "p2" appears twice on purpose: repeated provider names are accepted, while repeated fields
  // inside a record are refused.
  const std::string camel =
      R"({"providers": {"p": {"userAgent": null, "models": [{"id": "m", "name": "M",
         "baseUrl": "u", "apiKeyEnv": "K", "apiType": "deepseek", "reasoning": true,
         "vision": false, "input": [], "cost": {"input": 3, "output": 1, "cacheRead": 0.5,
         "CacheWrite": 9, "unknown": {"x": 1}}, "contextWindow": 7, "maxTokens": 8}]},
         "p2": {"models": []}, "p2": {"models": [], "user_agent": "later"}}})";
  auto read = read_models_json(camel);
  ASSERT_TRUE(read) << read.error().to_string();
  // operator[] adds an empty provider when "p" is absent; at(0) then throws, so the test fails and
  // does not read past the list.
  const ModelConfig& m = read->providers["p"].models.at(0);
  EXPECT_EQ(m.base_url, "u");
  EXPECT_EQ(m.api_key_env, "K");
  EXPECT_EQ(m.api_type, "deepseek");
  EXPECT_EQ(m.context_window, 7u);
  EXPECT_EQ(m.max_tokens, 8u);
  // The 9 under "CacheWrite" would show here if keys were matched without regard to case; the
  // field keeps 0.0 instead.
  EXPECT_EQ(m.cost, (CostConfig{3.0F, 1.0F, 0.5F, 0.0F})) << "CacheWrite is not a spelling";
  EXPECT_EQ(read->providers["p2"].user_agent, std::optional<std::string>("later"));

  // Writing the record back gives snake_case keys only and drops the unknown member, so a load
  // followed by a save normalises a file.
  const std::string written = write_models_json(*read);
  for (const char* camel_key : {"baseUrl", "apiKeyEnv", "apiType", "contextWindow", "maxTokens",
                                "cacheRead", "userAgent", "unknown"}) {
    EXPECT_EQ(written.find(camel_key), std::string::npos) << camel_key;
  }
  EXPECT_NE(written.find("\"input\": 3.0,"), std::string::npos);
}

TEST(ModelsConfigTest, FindsModelsByProviderAndId) {
  ModelsConfig config = default_models_config();
  ModelConfig copy;
  copy.id = "gpt-4o";
  copy.name = "second copy";
  // A second model with the same id goes behind the built-in one, so the first case below proves
  // that the earliest match wins.
  config.providers["openai"].models.push_back(copy);
  struct Case {
    std::string provider, id;
    std::optional<std::string> name;
  };
  // "GPT-4o" is a display name and finds nothing as an id. The last case shows that provider names
  // are case-sensitive as well.
  const Case cases[] = {
      {"openai", "gpt-4o", "GPT-4o"},
      {"anthropic", "claude-haiku-4-20250514", "Claude Haiku 4"},
      {"openai", "GPT-4o", std::nullopt},
      {"anthropic", "gpt-4o", std::nullopt},
      {"nobody", "gpt-4o", std::nullopt},
      {"OpenAI", "gpt-4o", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = find_model_config(config, c.provider, c.id);
    // Turning a hit into its name and a miss into nullopt lets one expectation cover both
    // outcomes.
    EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.name) << c.provider << "/" << c.id;
  }
}

TEST(ModelsConfigTest, BuiltInCatalogue) {
  const ModelsConfig config = default_models_config();
  ASSERT_EQ(config.providers.size(), 5u);
  std::size_t models = 0;
  for (const auto& [name, provider] : config.providers) {
    EXPECT_FALSE(provider.user_agent) << name;
    for (const auto& m : provider.models) {
      EXPECT_TRUE(m.base_url.starts_with("https://")) << m.id;
      ++models;
    }
  }
  EXPECT_EQ(models, 9u);
  EXPECT_EQ(find_model_config(config, "qwen", "qwen2.5-coder-7b-instruct")->context_window, 131072u);
  EXPECT_EQ(find_model_config(config, "minimax", "abab6.5s-chat")->context_window, 125000u);
  // The F suffix is needed: the double 2.13 differs from the float nearest to it, so the
  // comparison would fail without it.
  EXPECT_EQ(find_model_config(config, "deepseek", "deepseek-reasoner")->cost.output, 2.13F);
  EXPECT_EQ(find_model_config(config, "openai", "gpt-4o")->input,
            (std::vector<std::string>{"text", "image"}));

  // Three steps up from core/config/models_test.cpp: core/config, then core, then the root. The
  // source tree must therefore be present where the test runs.
  const fs::path repo = fs::path(__FILE__).parent_path().parent_path().parent_path();
  // A change to the built-in catalogue needs the same change in this file.
  EXPECT_EQ(read_file(repo / "defaults" / "models.json"), write_models_json(config))
      << "defaults/models.json has drifted from the built-in catalogue";
}

// gtest builds a new fixture object for each test, so each one starts with its own home_ and no
// test sees another's models.json.
class ModelsStoreTest : public ::testing::Test {
 protected:
  void write_models(const std::string& text) {
    // An ofstream does not create missing folders, so without this the write would fail silently.
    fs::create_directories(models_config_path().parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the test goes on.
    std::ofstream(models_config_path(), std::ios::binary) << text;
  }
  vorl::testing::FakeHome home_;
};

TEST_F(ModelsStoreTest, MissingFileGetsTheBuiltInCatalogue) {
  auto loaded = load_models_config();
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(*loaded, default_models_config());
  EXPECT_EQ(read_file(models_config_path()), write_models_json(default_models_config()));
  // The second load takes the other path: the file now exists and is parsed, and it must give the
  // same catalogue.
  auto again = load_models_config();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *loaded);
}

TEST_F(ModelsStoreTest, BrokenFileIsReportedThenSetAsideBeforeASave) {
  write_models("{");
  auto loaded = load_models_config();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().to_string(),
            "Serialization error: EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(read_file(models_config_path()), "{") << "never replaced by the built-in catalogue";

  // Saving an empty catalogue makes the new content easy to tell from both the broken text and the
  // built-in catalogue.
  ASSERT_TRUE(save_models_config(ModelsConfig{}));
  std::vector<fs::path> copies;
  // The copy's name ends in a time, so it can only be found by its prefix.
  for (const auto& entry : fs::directory_iterator(models_config_path().parent_path())) {
    if (entry.path().filename().string().starts_with("models.json.broken-")) {
      copies.push_back(entry.path());
    }
  }
  // Guards the copies[0] below and also catches a save that makes more than one copy.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), "{");
  EXPECT_EQ(read_file(models_config_path()), "{\n  \"providers\": {}\n}");
}

TEST_F(ModelsStoreTest, AFolderInPlaceOfTheFileIsAnIoError) {
  // The path exists, so this is not the missing-file case, and the built-in catalogue must not be
  // answered.
  fs::create_directories(models_config_path());
  auto loaded = load_models_config();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), CoreErrorKind::Io);
  EXPECT_EQ(loaded.error().to_string(),
            "IO error: Failed to read " + models_config_path().string() + ": Is a directory");
}

}  // namespace
}  // namespace vorl::core::config
