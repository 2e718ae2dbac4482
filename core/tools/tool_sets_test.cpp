// The tool-set builders: order, names, descriptions byte for byte, unknown
// and repeated names, and application tools coming from factories.
#include "core/tools/tool_sets.hpp"

#include <gtest/gtest.h>

#include "core/code_analyzer/code_analyzer_tool.hpp"
#include "core/tools/bash_tool.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/read_tool.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;

// Stands in for an application tool.
class FakeTool final : public Tool {
 public:
  // The description is kept as a view, so its text must outlive the tool; the tests pass
  // constants.
  FakeTool(std::string name, std::string_view description)
      : name_(std::move(name)), description_(description) {}
  std::string_view name() const override { return name_; }
  std::string_view description() const override { return description_; }
  nlohmann::json parameters() const override { return {{"type", "object"}}; }
  // Returns the tool's name as its output.
  ToolResult execute(nlohmann::json, base::CancelToken) const override {
    return ToolOutput::text(name_);
  }

 private:
  std::string name_;
  std::string_view description_;
};

// Has no "code_analyzer" entry, so tests using these factories go through the built-in one.
ToolFactories fake_factories() {
  ToolFactories factories;
  const std::pair<std::string, std::string_view> tools[] = {
      {"bash", kShellSessionDescription},
      {"wiki", kWikiDescription},
      {"editor", kEditorDescription},
      {"browser", kBrowserDescription},
  };
  for (const auto& [name, description] : tools) {
    // Captures copies, because the factory is called after the local array is gone.
    factories[name] = [name, description] { return std::make_shared<FakeTool>(name, description); };
  }
  return factories;
}

// A template because it serves both core tools and agent handles, whose name() returns a
// string_view in one case and a string in the other; emplace_back takes either.
template <typename Handles>
std::vector<std::string> names_of(const Handles& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.emplace_back(tool->name());
  return names;
}

using Names = std::vector<std::string>;

TEST(ToolSets, CoreToolsInOrderWithTheirSettings) {
  const fs::path cwd = "/work/proj";
  const auto tools = create_core_tools(cwd);
  EXPECT_EQ(names_of(tools), (Names{"read", "bash", "edit", "write"}));
  // The casts prove the concrete types: a different tool that merely calls itself "read" or "bash"
  // would pass the name check above.
  const auto* read = dynamic_cast<const ReadTool*>(tools[0].get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->cwd(), cwd);
  EXPECT_EQ(read->max_bytes(), 1048576u);
  EXPECT_EQ(read->max_lines(), 10000u);
  const auto* bash = dynamic_cast<const BashTool*>(tools[1].get());
  ASSERT_NE(bash, nullptr);
  EXPECT_EQ(bash->cwd(), cwd);
  EXPECT_EQ(bash->default_timeout_secs(), 300u);
  EXPECT_EQ(bash->command_preamble(), std::nullopt);
  EXPECT_FALSE(bash->allow_dangerous());
}

// size() counts bytes, so a character outside ASCII adds more than one. Any edit to a description
// means changing its number here too.
TEST(ToolSets, DescriptionsHaveTheirExactLengths) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {kReadDescription, 149},
      {kWriteDescription, 123},
      {kEditDescription, 190},
      {kBashDescription, 224},
      {kShellSessionDescription, 174},
      {kEditorDescription, 445},
      {kWikiDescription, 811},
      {kBrowserDescription, 1555},
      {code_analyzer::CodeAnalyzerTool().description(), 1013},
  };
  // The first 30 bytes are printed on failure to show which description has changed.
  for (const auto& [text, length] : cases) EXPECT_EQ(text.size(), length) << text.substr(0, 30);
  EXPECT_TRUE(kEditorDescription.ends_with("commands for editing.\n"));
  EXPECT_TRUE(kWikiDescription.ends_with("  Embed blocks with: {{embed: ((b-xxx))}}\n"));
  EXPECT_TRUE(kBrowserDescription.ends_with("to save tokens."));
}

TEST(ToolSets, ByNameFollowsTheNamesAndSkipsUnknownOnes) {
  test_support::LogCapture log("vorl_ai_core::tools::tool_sets");
  const ToolFactories factories = fake_factories();
  const auto tools =
      create_tools_by_name({"read", "bash", "wiki", "code_analyzer"}, "/w", factories);
  EXPECT_EQ(names_of(tools), (Names{"read", "bash", "wiki", "code_analyzer"}));
  // The description tells the two kinds of "bash" apart: this one came from the factory and is not
  // the core command tool.
  EXPECT_EQ(tools[1]->description(), kShellSessionDescription);
  EXPECT_EQ(tools[1]->label(), "bash");

  // "Read" fails on its capital letter alone, which shows that matching is case-sensitive.
  EXPECT_EQ(names_of(create_tools_by_name({"Read", "grep", "write"}, "/w", factories)),
            (Names{"write"}));
  EXPECT_TRUE(create_tools_by_name({}, "/w", factories).empty());
  // Both names are known but have no factory here, so they take the "not available" path instead
  // of the "unknown" one.
  EXPECT_EQ(names_of(create_tools_by_name({"browser", "editor"}, "/w", {})), Names{});
  // Compares the whole log of the test, so it also proves that the first call and the empty list
  // logged nothing.
  EXPECT_EQ(log.lines(),
            (Names{"warning Unknown tool name: Read", "warning Unknown tool name: grep",
                   "warning Tool not available: browser", "warning Tool not available: editor"}));
}

TEST(ToolSets, NeverOffersTwoToolsOfOneName) {
  test_support::LogCapture log("vorl_ai_core::tools::tool_sets");
  // File tools need no factories, so an empty map is enough. The second "edit" goes and the order
  // of the others stays.
  const auto tools = create_tools_by_name({"edit", "write", "edit"}, "/w", {});
  EXPECT_EQ(names_of(tools), (Names{"edit", "write"}));
  EXPECT_EQ(log.lines(), (Names{"warning Duplicate tool name: edit (the first one is kept)"}));
}

TEST(ToolSets, StartupSetHasOnlyThePersistentShellAsBash) {
  const auto tools = create_startup_tools("/w", fake_factories());
  EXPECT_EQ(names_of(tools),
            (Names{"read", "edit", "write", "browser", "wiki", "editor", "code_analyzer", "bash"}));
  EXPECT_EQ(tools.back()->description(), kShellSessionDescription);
  // Without factories, four of the eight start-up names drop out: browser, wiki, editor and bash.
  // The core command tool does not step in for the missing "bash", while code_analyzer remains
  // because it is built in.
  EXPECT_EQ(names_of(create_startup_tools("/w", {})),
            (Names{"read", "edit", "write", "code_analyzer"}));
}

}  // namespace
}  // namespace vorl::core::tools
