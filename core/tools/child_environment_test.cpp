// The environment of the processes the agent starts: everything the program
// has except the variables the model catalogue names as key variables.
#include "core/tools/child_environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/config/models_json.hpp"
#include "core/config/models_store.hpp"
#include "core/config/paths.hpp"
#include "core/tools/bash_tool.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for its lifetime, then restores them.
class ScopedVariables {
 public:
  // Each name should appear only once in `values`: a second entry would save the value set by the
  // first, and the destructor would leave that one in place.
  explicit ScopedVariables(std::vector<std::pair<std::string, std::string>> values) {
    for (auto& [name, value] : values) {
      // The old value is copied into a string before setenv runs, since that call may invalidate
      // the pointer from getenv. An empty optional records that the variable was not set, which
      // differs from set but empty.
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Starts from the built-in catalogue, so its providers stay next to the added one. Indexing by the
// provider name creates the entry if there is none yet.
config::ModelsConfig catalogue_with(std::string provider, std::string key_variable) {
  config::ModelsConfig catalogue = config::default_models_config();
  config::ModelConfig model;
  model.id = "m";
  model.api_key_env = std::move(key_variable);
  catalogue.providers[std::move(provider)].models.push_back(model);
  return catalogue;
}

class ChildEnvironmentTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the fake home is already in place when the path is
  // looked up. The stream is a temporary: it is closed, and the file complete, at the end of its
  // statement.
  ChildEnvironmentTest() {
    // Written by hand, so the first look-up has to read the file.
    fs::create_directories(config::models_config_path().parent_path());
    std::ofstream(config::models_config_path())
        << config::write_models_json(catalogue_with("mine", "MY_SERVICE_TOKEN"));
  }

  vorl::testing::FakeHome home_;
  vorl::testing::TempDir dir_;
};

TEST_F(ChildEnvironmentTest, KeyVariablesOfTheBuiltInAndTheUsersCatalogue) {
  // MY_SERVICE_TOKEN stands among the built-in names, which shows that both catalogues are merged
  // into one sorted list.
  EXPECT_EQ(key_variable_names(),
            (std::vector<std::string>{"ANTHROPIC_API_KEY", "DEEPSEEK_API_KEY", "MINIMAX_API_KEY",
                                      "MY_SERVICE_TOKEN", "OPENAI_API_KEY", "QWEN_API_KEY"}));
  // A catalogue the program saves is the one it holds from then on.
  ASSERT_TRUE(config::save_models_config(catalogue_with("other", "OTHER_SECRET")));
  // Saving replaces the held catalogue instead of adding to it: OTHER_SECRET appears and
  // MY_SERVICE_TOKEN, known a moment ago, is gone.
  const auto names = key_variable_names();
  EXPECT_TRUE(std::ranges::binary_search(names, std::string("OTHER_SECRET")));
  EXPECT_FALSE(std::ranges::binary_search(names, std::string("MY_SERVICE_TOKEN")));
}

TEST_F(ChildEnvironmentTest, CommandsSeeEverythingButTheKeys) {
  std::vector<std::pair<std::string, std::string>> values = {{"VORL_INNOCENT", "plain value"}};
  // Every key variable gets a value starting with "secret-", so one search for that text finds a
  // leak of any of them, whatever its name.
  for (const std::string& name : key_variable_names()) values.emplace_back(name, "secret-" + name);
  // Must be alive for the rest of the test: its destructor puts the old values back.
  ScopedVariables variables(values);

  for (const std::string& entry : child_environment()) {
    EXPECT_EQ(entry.find("secret-"), std::string::npos) << entry;
  }
  // Checks the same rule through a real shell, so it also covers the environment being handed to
  // the process.
  BashTool tool(fs::canonical(dir_.path()), std::nullopt, 300, false);
  const std::string shown =
      "\n" + test_support::text_of(tool.execute(nlohmann::json{{"command", "env"}}, {}));
  EXPECT_EQ(shown.find("secret-"), std::string::npos) << shown;
  // The line feed in front ties the match to the start of a line, so a variable whose name merely
  // ends in the same letters doesn't count.
  EXPECT_NE(shown.find("\nVORL_INNOCENT=plain value\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nHOME=" + home_.path().string() + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nPATH="), std::string::npos) << shown;
}

}  // namespace
}  // namespace vorl::core::tools
