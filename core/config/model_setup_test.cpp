// A catalogue entry made into a model: the API kinds, prices per token, the
// key from its variable in the Authorization header.
#include "core/config/model_setup.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vorl::core::config {
namespace {

// The later rows are near misses, such as a shortened name, a different letter case and names
// resembling the enumerators. They pin down that matching is exact and that the fallback takes the
// rest.
TEST(ModelSetupTest, ApiTypesMapExactlyAndEverythingElseIsChatCompletions) {
  const std::pair<const char*, llm::Api> cases[] = {
      {"anthropic-messages", llm::Api::AnthropicMessages},
      {"anthropic-compat-messages", llm::Api::AnthropicCompatMessages},
      {"deepseek", llm::Api::DeepSeekChat},
      {"qwen", llm::Api::Qwen3Chat},
      {"minimax", llm::Api::MiniMaxChat},
      {"", llm::Api::OpenAiCompletions},
      {"openai", llm::Api::OpenAiCompletions},
      {"anthropic-compat", llm::Api::OpenAiCompletions},
      {"DeepSeek", llm::Api::OpenAiCompletions},
      {"deep-seek-chat", llm::Api::OpenAiCompletions},
      {"qwen3-chat", llm::Api::OpenAiCompletions},
      {"mini-max-chat", llm::Api::OpenAiCompletions},
  };
  // The streamed text names the row that failed, since all rows share this one expectation.
  for (const auto& [text, api] : cases) EXPECT_EQ(map_api_type(text), api) << text;
}

TEST(ModelSetupTest, TheModelCarriesTheEntryPerTokenPricesAndTheKey) {
  ModelConfig entry;
  entry.id = "m1";
  entry.name = "Model One";
  entry.base_url = "https://h/v1";
  // The variable named here is never set or read in this test: `build_model` takes the key as an
  // argument and does not look it up.
  entry.api_key_env = "K";
  entry.api_type = "deepseek";
  entry.reasoning = true;
  // `vision` stays false although "image" is listed, which shows that the two are copied
  // independently and neither is derived from the other.
  entry.input = {"text", "image"};
  entry.cost = {3.0f, 15.0f, 0.3f, 0.0f};
  entry.context_window = 64000;
  entry.max_tokens = 8192;
  const llm::Model model = build_model(entry, "deep", "sk-1");
  EXPECT_EQ(model.id, "m1");
  EXPECT_EQ(model.name, "Model One");
  EXPECT_EQ(model.provider, "deep");
  EXPECT_EQ(model.api, llm::Api::DeepSeekChat);
  EXPECT_EQ(model.base_url, "https://h/v1");
  EXPECT_TRUE(model.reasoning);
  EXPECT_FALSE(model.vision);
  EXPECT_EQ(model.input, entry.input);
  EXPECT_DOUBLE_EQ(model.cost.input, 3e-6);
  EXPECT_DOUBLE_EQ(model.cost.output, 1.5e-5);
  // 0.3f is not exactly 0.3, and widening it to double keeps that difference. The expected value
  // therefore starts from the same float, because 3e-7 would lie outside the tolerance of
  // EXPECT_DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(model.cost.cache_read, static_cast<double>(0.3f) / 1e6);
  EXPECT_EQ(model.cost.cache_write, 0.0);
  EXPECT_EQ(model.cost.total, 0.0);
  EXPECT_EQ(model.context_window, 64000u);
  EXPECT_EQ(model.max_tokens, 8192u);
  using Headers = std::map<std::string, std::string>;
  EXPECT_EQ(model.headers, (Headers{{"Authorization", "Bearer sk-1"}}));
  // Without a key the header is still present, ending after the space.
  EXPECT_EQ(build_model(entry, "deep", "").headers, (Headers{{"Authorization", "Bearer "}}));
}

TEST(ModelSetupTest, TheKeyIsTheVariableByItsExactNameElseEmpty) {
  setenv("VORL_TEST_KEY", "sk-env", 1);
  setenv("VORL_TEST_BAD_KEY", "sk-\xff", 1);
  // Makes sure the lower-case name is unset, so the empty result below proves that the lookup
  // respects letter case.
  unsetenv("vorl_test_key");
  EXPECT_EQ(api_key_from_env("VORL_TEST_KEY"), "sk-env");
  EXPECT_EQ(api_key_from_env("vorl_test_key"), "");
  EXPECT_EQ(api_key_from_env("VORL_TEST_BAD_KEY"), "");
  EXPECT_EQ(api_key_from_env("VORL_TEST_UNSET_KEY"), "");
  EXPECT_EQ(api_key_from_env(""), "");
  // The environment belongs to the whole process, so the variables would otherwise stay visible to
  // tests that run later.
  unsetenv("VORL_TEST_KEY");
  unsetenv("VORL_TEST_BAD_KEY");
}

}  // namespace
}  // namespace vorl::core::config
