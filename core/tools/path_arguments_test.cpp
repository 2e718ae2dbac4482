// Path arguments holding a NUL byte: every system call would stop at the NUL
// and reach another file, so every tool refuses them and touches nothing.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/code_analyzer/code_analyzer_tool.hpp"
#include "core/config/wiki_dirs.hpp"
#include "core/tools/edit_tool.hpp"
#include "core/tools/read_tool.hpp"
#include "core/tools/tool_test_support.hpp"
#include "core/tools/write_tool.hpp"
#include "core/wiki/wiki_tool.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every entry below `root` with its content (folders as "/").
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by the path relative to `root`, so two snapshots compare equal whatever order the
  // directory walk takes. A file added, removed or changed in content makes them differ.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    out[name] = entry.is_directory() ? "/" : vorl::testing::read_file(entry.path());
  }
  return out;
}

class PathArgumentTest : public test_support::WorkspaceTest {};

// Runs every tool with a path that is harmless up to the NUL, then compares both the message and
// the folders on disk. Cutting the text at the NUL would give a path that exists or could be
// created, so a missing check would show up as a different result.
TEST_F(PathArgumentTest, ANulByteInAnyPathArgumentIsRefused) {
  // "a" is what "a" + NUL + ".txt" shrinks to when read as a C string, so the edit, read and
  // ingest rows have a real file they could wrongly reach.
  write("a", "text of a");
  fs::create_directories(cwd_ / "src");
  write("src/main.py", "def f():\n    pass\n");
  // Built from a count and a character, because a string made from the literal "\0" would end at
  // the NUL and be empty.
  const std::string nul(1, '\0');
  const std::string absolute = cwd_.string() + "/";
  // Made before the first snapshot, so these folders are not counted as a change caused by a tool.
  ASSERT_TRUE(config::ensure_wiki_dirs());

  struct Case {
    const char* name;
    // Held through the base type so that one table can mix tools with different constructors.
    std::shared_ptr<Tool> tool;
    json args;
    const char* error;
  };
  // The NUL stands in the middle, before a further component and, for `cache_dir`, at the very
  // end. That row's `path` is a good one, so its message must name the other argument.
  const std::vector<Case> cases = {
      {"write a new file", std::make_shared<WriteTool>(cwd_),
       {{"path", "new" + nul + ".txt"}, {"content", "x"}}, "path must not contain a NUL byte"},
      {"write over a file", std::make_shared<WriteTool>(cwd_),
       {{"path", absolute + "a" + nul + "/b"}, {"content", "x"}}, "path must not contain a NUL byte"},
      {"edit", std::make_shared<EditTool>(cwd_),
       {{"path", "a" + nul + ".txt"}, {"edits", json::array({{{"old", "text"}, {"new", "T"}}})}},
       "path must not contain a NUL byte"},
      {"read", std::make_shared<ReadTool>(cwd_, 1048576, 10000), {{"path", "a" + nul + ".txt"}},
       "path must not contain a NUL byte"},
      {"code analyzer path", std::make_shared<code_analyzer::CodeAnalyzerTool>(),
       {{"action", "stats"}, {"path", absolute + "src" + nul + "/x"}},
       "path must not contain a NUL byte"},
      {"code analyzer cache folder", std::make_shared<code_analyzer::CodeAnalyzerTool>(),
       {{"action", "stats"}, {"path", absolute + "src"}, {"cache_dir", absolute + "c" + nul}},
       "cache_dir must not contain a NUL byte"},
      {"wiki write", std::make_shared<wiki::WikiTool>(),
       {{"action", "write"}, {"path", "pages/new" + nul + ".md"}, {"content", "x"}},
       "path must not contain a NUL byte"},
      {"wiki list", std::make_shared<wiki::WikiTool>(), {{"action", "list"}, {"path", "pages" + nul + "/x"}},
       "path must not contain a NUL byte"},
      {"wiki ingest", std::make_shared<wiki::WikiTool>(),
       {{"action", "ingest"}, {"path", absolute + "a" + nul + ".txt"}}, "path must not contain a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each row, so a change is pinned on the tool that made it. The home folder is
    // compared as well, since the wiki and code analyzer tools are built without a working folder.
    const auto before = snapshot(root_);
    const auto home_before = snapshot(home_);
    EXPECT_EQ(call(*c.tool, c.args), std::string("error: ") + c.error);
    EXPECT_EQ(snapshot(root_), before);
    EXPECT_EQ(snapshot(home_), home_before);
  }
}

}  // namespace
}  // namespace vorl::core::tools
