// The write tool: reports, argument errors, roots and what it leaves on disk.
#include "core/tools/write_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tools/path_utils.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using vorl::testing::file_mode;

// Runs the tool against real files in a temporary workspace and compares whole reports, error
// texts and log lines, so a change of wording fails here as well. Most cases follow one path: lay
// out files or links, make the call through the fixture, then look at the disk for content,
// permissions or things that should not be there. Expected paths are built from the fixture's
// canonical folders, while the tool itself may be given a working folder that is not canonical.
class WriteToolTest : public test_support::WorkspaceTest {
 protected:
  std::string write_call(const json& args) const { return call(tool_, args); }
  // Not canonical on purpose where the temporary folder sits behind a link.
  WriteTool tool_{dir_.path() / "ws" / "proj"};
};

TEST_F(WriteToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "write");
  // Pins the description's length in bytes, so an edit to that text must change this number too.
  EXPECT_EQ(tool_.description().size(), 123u);
  EXPECT_EQ(tool_.parameters(), json::parse(R"({"type":"object","properties":{
    "path":{"type":"string","description":"Absolute or relative path to the file"},
    "content":{"type":"string","description":"Content to write to the file"}},
    "required":["path","content"]})"));
}

TEST_F(WriteToolTest, CreatesAndOverwrites) {
  // The tilde has to expand to the fixture's fake home, and both missing folders have to be made
  // on the way.
  const fs::path file = home_ / "new" / "sub" / "a.txt";
  EXPECT_EQ(write_call({{"path", "~/new/sub/a.txt"}, {"content", "hello"}}),
            "Created new file: " + file.string() + " (5 bytes)");
  EXPECT_EQ(vorl::testing::read_file(file), "hello");

  // umask can be read only by setting it, so the old value is put back at once. With a mask of 022
  // the new file's mode is expected to be 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // Empty content is valid: the tool tests that it is a string, not that it has a length.
  EXPECT_EQ(write_call({{"path", "empty.txt"}, {"content", ""}}),
            "Created new file: " + (cwd_ / "empty.txt").string() + " (0 bytes)");
  EXPECT_TRUE(fs::exists(cwd_ / "empty.txt"));
  EXPECT_EQ(file_mode(cwd_ / "empty.txt"), 0666u & ~mask);

  // Sizes count bytes, not characters: this one letter takes two bytes in UTF-8.
  EXPECT_EQ(write_call({{"path", "e.txt"}, {"content", "\u00e9"}}),
            "Created new file: " + (cwd_ / "e.txt").string() + " (2 bytes)");

  const fs::path old = write("old.sh", "0123456789");
  ::chmod(old.c_str(), 0750);
  EXPECT_EQ(
      write_call({{"path", old.string()}, {"content", "abc"}}),
      "Overwrote file: " + old.string() + "\nPrevious content: 10 bytes\nNew content: 3 bytes");
  EXPECT_EQ(vorl::testing::read_file(old), "abc");
  EXPECT_EQ(file_mode(old), 0750u);  // a rewrite keeps the file's permissions
  // The three entries are empty.txt, e.txt and old.sh; the first file went to the home folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd_), fs::directory_iterator()), 3)
      << "no temporary file is left behind";
}

TEST_F(WriteToolTest, ExistingFileCountsAsOverwrittenEvenWhenNotText) {
  // The explicit length keeps the NUL and the byte after it; without it the string would end after
  // two bytes.
  const fs::path file = write("bin.dat", std::string("\xff\xfe\x00\x01", 4));
  EXPECT_EQ(
      write_call({{"path", "bin.dat"}, {"content", "x"}}),
      "Overwrote file: " + file.string() + "\nPrevious content: 4 bytes\nNew content: 1 bytes");
}

TEST_F(WriteToolTest, WritesThroughAnInsideLinkToItsTarget) {
  fs::create_directories(root_ / "ws" / "other");
  // The link is relative to the folder it stands in, so it leads to ws/other, still inside an
  // allowed root. The report names the resolved target, not the path through the link.
  fs::create_directory_symlink("../other", cwd_ / "link");
  const fs::path target = root_ / "ws" / "other" / "f.txt";
  EXPECT_EQ(write_call({{"path", "link/f.txt"}, {"content", "12"}}),
            "Created new file: " + target.string() + " (2 bytes)");
  EXPECT_EQ(vorl::testing::read_file(target), "12");
}

TEST_F(WriteToolTest, RefusesPathsOutsideTheRootsAndTouchesNothing) {
  fs::create_directory_symlink(root_ / "outside", cwd_ / "out");
  // This link dangles, since planted.txt doesn't exist; writing through it would create the file
  // outside the roots.
  fs::create_symlink(root_ / "outside" / "planted.txt", cwd_ / "planted.txt");
  for (const std::string path :
       {"../../outside/new/x.txt", "out/x.txt", "planted.txt", "/etc/vorl-x"}) {
    EXPECT_EQ(write_call({{"path", path}, {"content", "x"}}),
              "error: " + std::string(kPathNotAllowed))
        << path;
  }
  // Catches a leftover folder as well as a file: "new" must not have been made before the first
  // path was refused.
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
}

TEST_F(WriteToolTest, ArgumentErrors) {
  // The first three fail on the path, whatever the content is. The others tell a missing content
  // (None) from an explicit null (Some(Null)) and show how nested values are printed.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "path must be a string"},
      {json::array(), "path must be a string"},
      {{{"path", 5}, {"content", "x"}}, "path must be a string"},
      {{{"path", "a"}}, "content must be a string. content value: None"},
      {{{"path", "a"}, {"content", 5}}, "content must be a string. content value: Some(Number(5))"},
      {{{"path", "a"}, {"content", nullptr}},
       "content must be a string. content value: Some(Null)"},
      {{{"path", "a"}, {"content", json::array({1, "q\""})}},
       "content must be a string. content value: Some(Array [Number(1), String(\"q\\\"\")])"},
      {{{"path", "a"}, {"content", {{"k", true}}}},
       "content must be a string. content value: Some(Object {\"k\": Bool(true)})"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(write_call(args), "error: " + message) << args;
  }
  EXPECT_FALSE(fs::exists(cwd_ / "a"));
}

TEST_F(WriteToolTest, WhatIsInTheWayFails) {
  fs::create_directories(cwd_ / "dir");
  write("file", "f");
  EXPECT_EQ(write_call({{"path", "dir"}, {"content", "x"}}),
            "error: Failed to write " + (cwd_ / "dir").string() + ": Is a directory");
  // The message names the component that blocks the way, "file", and not the full path asked for.
  EXPECT_EQ(write_call({{"path", "file/x.txt"}, {"content", "x"}}),
            "error: Failed to open " + (cwd_ / "file").string() + ": Not a directory");
}

TEST_F(WriteToolTest, ReadOnlyFileIsNotReplaced) {
  // Root bypasses the permission bits, so the expected refusal would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const fs::path file = write("ro.txt", "keep");
  ::chmod(file.c_str(), 0444);
  // The folder is still writable, so renaming a new file over this one would succeed; the refusal
  // has to heed the file's own mode.
  EXPECT_EQ(write_call({{"path", "ro.txt"}, {"content", "x"}}),
            "error: Failed to write " + file.string() + ": Permission denied");
  EXPECT_EQ(vorl::testing::read_file(file), "keep");
}

TEST_F(WriteToolTest, TraceKeepsContentOutOfInfoLines) {
  // Must stand before the call. It lowers the logger to debug, so the lines that do show the
  // content are captured too and the loop has to tell them apart by level.
  test_support::LogCapture log("vorl_ai_core::tools::write");
  EXPECT_EQ(write_call({{"path", "t.txt"}, {"content", "secret-body"}}).substr(0, 17),
            "Created new file:");
  for (const std::string& line : log.lines()) {
    if (line.starts_with("info")) {
      EXPECT_EQ(line.find("secret-body"), std::string::npos) << line;
    }
  }
  const auto lines = log.lines();
  // Stops the test before the fixed indexes below could run past the end. They count debug lines:
  // 2 and 3 hold the input and 6 the content, which puts the length, 11 for "secret-body", at 7.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "info ========== WriteTool.execute START ==========");
  EXPECT_EQ(lines[4], "info input.get(\"path\"): Some(String(\"t.txt\"))");
  EXPECT_EQ(lines[5], "info input[\"path\"] value type: Some(\"String(t.txt)\")");
  EXPECT_EQ(lines[7], "info input[\"content\"] length: Some(11)");
}

}  // namespace
}  // namespace vorl::core::tools
