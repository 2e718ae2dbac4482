// The edit tool: entries applied in order, line ends kept, dry runs, and its
// failure texts, with the file left as it was on every failure.
#include "core/tools/edit_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tools/path_utils.hpp"
#include "core/tools/tool_test_support.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Tests the edit tool on two levels. The table test calls apply_edits directly on strings, while
// the fixture tests go through the tool against a real file with CR LF line ends and compare both
// the reply text and the bytes left on disk. Each fixture test starts from a freshly written file,
// so the tests do not depend on their order.
json edit_entry(std::string old_text, std::string new_text) {
  return {{"old", std::move(old_text)}, {"new", std::move(new_text)}};
}

// Each row gives a text, its edits and the expected bytes. Rows mix line ends between text and
// `old_text` in both directions, and the chained row "one" to "two" to "three" passes only if each
// entry sees the result of the one before.
TEST(EditToolApply, AppliesInOrderKeepingLineEnds) {
  struct Case {
    std::string text;
    std::vector<TextEdit> edits;
    std::string expected;
  };
  const Case cases[] = {
      {"a\r\nb\r\nc\r\n", {{"b", "B"}}, "a\r\nB\r\nc\r\n"},
      {"a\r\nb\nc\r\n", {{"c", "C\nD"}}, "a\r\nb\nC\r\nD\r\n"},      // untouched bytes stay
      {"a\r\nb\r\nc\r\n", {{"a\r\nb", "x\ny"}}, "x\r\ny\r\nc\r\n"},  // CR LF or LF, either matches
      {"a\nb\n", {{"a\r\nb", "z"}}, "z\n"},
      {"x x x", {{"x", "y"}}, "y x x"},  // only the first place
      {"one", {{"one", "two"}, {"two", "three"}}, "three"},
      {"keep\rlone", {{"keep", "k"}}, "k\rlone"},  // a lone CR stays
      {"abc", {{"b", ""}}, "ac"},
      {"abc", {{"", ">"}}, ">abc"},
      {"abc", {}, "abc"},
  };
  for (const Case& c : cases) {
    const auto result = apply_edits(c.text, c.edits);
    ASSERT_TRUE(result) << c.text << ": " << result.error().message();
    EXPECT_EQ(*result, c.expected) << c.text;
  }
  // The first entry matches, the second does not, and the call fails as a whole without giving
  // back the partly edited text. The search text appears in the message with its CR LF folded to
  // LF.
  const auto missing = apply_edits("a\nb", {{"a", "1"}, {"zz\r\nq", "2"}, {"b", "3"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Could not find text to replace:\nzz\nq");
}

// The tool is built from the base fixture's `cwd_`, which exists by then because a base class is
// constructed before the members of the derived class.
class EditToolTest : public test_support::WorkspaceTest {
 protected:
  // "beta" stands there twice so that a test can tell replacing the first place from replacing all
  // of them.
  void SetUp() override { file_ = write("f.txt", "alpha\r\nbeta\r\nbeta\r\n"); }
  std::string edit(const json& args) const { return call(tool_, args); }
  // Tells a rewritten file from an untouched one when the content is the same, since a replacement
  // file gets a new inode.
  ino_t inode() const {
    struct stat info {};
    ::stat(file_.c_str(), &info);
    return info.st_ino;
  }

  EditTool tool_{cwd_};
  fs::path file_;
};

TEST_F(EditToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "edit");
  EXPECT_EQ(tool_.description().size(), 190u);
  // Both sides are compared as parsed JSON, so key order and white space in the raw string do not
  // matter, while the order inside `required` does.
  EXPECT_EQ(tool_.parameters(), json::parse(R"js({"type":"object","properties":{
    "path":{"type":"string","description":"Absolute or relative path to the file"},
    "edits":{"type":"array","description":"List of edits to apply","items":{"type":"object",
      "properties":{"old":{"type":"string","description":"Text to search for (exact match)"},
                    "new":{"type":"string","description":"Text to replace with"}},
      "required":["old","new"]}},
    "dry_run":{"type":"boolean","description":"If true, only show diff without applying","default":false}},
    "required":["path","edits"]})js"));
}

// The second entry has no `new` and so deletes "alpha\r\n". After the first entry the text is
// "alpha\r\ngamma\r\nbeta\r\n", and removing the first line leaves the expected bytes.
TEST_F(EditToolTest, AppliesAndWritesOnce) {
  ::chmod(file_.c_str(), 0751);
  // The mode 0751 set before this call is an unlikely default, so finding it again afterwards
  // shows that the permission bits were carried over to the rewritten file.
  EXPECT_EQ(
      edit({{"path", "f.txt"}, {"edits", {edit_entry("beta", "gamma"), {{"old", "alpha\r\n"}}}}}),
      "2 edit(s) applied");
  EXPECT_EQ(vorl::testing::read_file(file_), "gamma\r\nbeta\r\n");
  struct stat info {};
  ::stat(file_.c_str(), &info);
  // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
}

// Covers both ways to end up with the same text: no entries at all, and an entry that replaces
// "beta" with itself.
TEST_F(EditToolTest, DoesNotRewriteAnUnchangedFile) {
  const ino_t before = inode();
  EXPECT_EQ(edit({{"path", "f.txt"}, {"edits", json::array()}}), "0 edit(s) applied");
  EXPECT_EQ(edit({{"path", "f.txt"}, {"edits", {edit_entry("beta", "beta")}}}),
            "1 edit(s) applied");
  EXPECT_EQ(inode(), before);  // an atomic rewrite would have made a new file
  EXPECT_EQ(vorl::testing::read_file(file_), "alpha\r\nbeta\r\nbeta\r\n");
}

// The first call must leave the file as it was, or the second would not find "alpha". The second
// passes the string "true", which is no boolean, and so really writes.
TEST_F(EditToolTest, DryRunOnlyWhenTrue) {
  EXPECT_EQ(edit({{"path", "f.txt"}, {"edits", {edit_entry("alpha", "A")}}, {"dry_run", true}}),
            "1 edit(s) would be applied (dry run)");
  EXPECT_EQ(vorl::testing::read_file(file_), "alpha\r\nbeta\r\nbeta\r\n");
  EXPECT_EQ(edit({{"path", "f.txt"}, {"edits", {edit_entry("alpha", "A")}}, {"dry_run", "true"}}),
            "1 edit(s) applied");
  EXPECT_EQ(vorl::testing::read_file(file_), "A\r\nbeta\r\nbeta\r\n");
}

TEST_F(EditToolTest, FailuresLeaveTheFileAlone) {
  write("bad.txt", "\xff\xfe");
  // Nothing ever opens the other end of this FIFO, so a blocking open would hang the test instead
  // of giving the "not a regular file" text.
  ASSERT_EQ(::mkfifo((cwd_ / "fifo").c_str(), 0600), 0);
  // Two levels up are needed, because the allowed root is the parent of the working folder and a
  // file one level up would still be inside it.
  const std::string outside = write("../../outside/o.txt", "alpha").string();
  // In the fourth row the braces around "old" and "alpha" build an object and not an array, hence
  // the message about `edits`. The row with "nope" puts a good entry on either side of the bad
  // one. The row outside the roots is a dry run, which shows that the path is checked even when
  // nothing would be written.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "path must be a string"},
      {{{"path", 1}, {"edits", json::array()}}, "path must be a string"},
      {{{"path", "f.txt"}}, "edits must be an array"},
      {{{"path", "f.txt"}, {"edits", {{"old", "alpha"}}}}, "edits must be an array"},
      {{{"path", "f.txt"},
        {"edits", {edit_entry("alpha", "1"), edit_entry("nope", "2"), edit_entry("beta", "3")}}},
       "Could not find text to replace:\nnope"},
      {{{"path", "f.txt"}, {"edits", {{{"new", "top"}}}}}, "edits[0].old must be a string"},
      {{{"path", "f.txt"}, {"edits", {edit_entry("a", "b"), "text"}}},
       "edits[1].old must be a string"},
      {{{"path", outside}, {"edits", {edit_entry("alpha", "x")}}, {"dry_run", true}},
       std::string(kPathNotAllowed)},
      {{{"path", "missing.txt"}, {"edits", json::array()}},
       "Failed to open " + (cwd_ / "missing.txt").string() + ": No such file or directory"},
      {{{"path", "bad.txt"}, {"edits", json::array()}},
       "Failed to read " + (cwd_ / "bad.txt").string() + ": file is not valid UTF-8"},
      {{{"path", "fifo"}, {"edits", json::array()}},
       "Failed to read " + (cwd_ / "fifo").string() + ": not a regular file"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(edit(args), "error: " + message) << args;
  // Checked after all rows, so a write by any of them would show, including the row whose "alpha"
  // entry had matched before "nope" failed.
  EXPECT_EQ(vorl::testing::read_file(file_), "alpha\r\nbeta\r\nbeta\r\n");
  EXPECT_EQ(vorl::testing::read_file(outside), "alpha");
}

}  // namespace
}  // namespace vorl::core::tools
