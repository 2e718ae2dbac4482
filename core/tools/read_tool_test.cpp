// The read tool: line ranges, images, the byte cap and files that are not
// regular files.
#include "core/tools/read_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tools/base64.hpp"
#include "core/tools/tool_test_support.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the tool on files made in a test workspace and compares the complete text it returns, where
// a failure shows as "error: " and its message. The shared tool_ allows 1048576 bytes and 10000
// lines, and the long-file case depends on that line limit. The byte cap test builds a smaller
// tool of its own, and the image test calls execute directly to look at the block.
class ReadToolTest : public test_support::WorkspaceTest {
 protected:
  std::string read(json args) const { return call(tool_, std::move(args)); }
  ReadTool tool_{cwd_, 1048576, 10000};
};

TEST_F(ReadToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "read");
  // Pins the length of the description, so a change to that text needs a change here.
  EXPECT_EQ(tool_.description().size(), 149u);
  EXPECT_EQ(tool_.parameters(), json::parse(R"({"type":"object","properties":{
    "path":{"type":"string","description":"Absolute or relative path to file"},
    "limit":{"type":"number","description":"Max lines to read"},
    "offset":{"type":"number","description":"Start line number"}},"required":["path"]})"));
}

TEST_F(ReadToolTest, LineRanges) {
  write("abc.txt", "a\nb\nc\n");
  // Values that are not non-negative integers, such as 2.0, -1, "2" and 1.5, count as absent and
  // give the whole file. The largest offset checks that the end of the range does not wrap.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "a\nb\nc"},
      {{{"offset", 2}, {"limit", 1}}, "b"},
      {{{"offset", 0}, {"limit", 1}}, "a"},
      {{{"offset", 1}, {"limit", 1}}, "a"},
      {{{"offset", 3}}, "c"},
      {{{"offset", 10}}, ""},
      {{{"limit", 0}}, ""},
      {{{"offset", 2.0}}, "a\nb\nc"},
      {{{"offset", -1}}, "a\nb\nc"},
      {{{"offset", "2"}}, "a\nb\nc"},
      {{{"limit", 1.5}}, "a\nb\nc"},
      {{{"offset", 18446744073709551615u}}, ""},
  };
  // Taken by copy, since the path is added to the arguments of each case.
  for (auto [args, expected] : cases) {
    args["path"] = "abc.txt";
    EXPECT_EQ(read(args), expected) << args;
  }
}

TEST_F(ReadToolTest, LineEndsAndSizes) {
  const std::pair<std::string, std::string> cases[] = {
      {"one\r\ntwo\r\n\r\nlast", "one\ntwo\n\nlast"},
      {"a\r\r\nb", "a\r\nb"},      // only the CR right before a line feed goes
      {"a\r\nend\r", "a\nend\r"},  // a final CR ends no line
      {"", ""},
  };
  for (const auto& [content, expected] : cases) {
    write("t.txt", content);
    EXPECT_EQ(read({{"path", "t.txt"}}), expected);
  }
  std::string many;
  // The 12000 lines come to 60894 bytes, well below the byte limit, so it is the line limit that
  // cuts. The 10000 lines returned have 9999 line feeds, as none follows the last line.
  for (int i = 1; i <= 12000; ++i) many += std::to_string(i) + "\n";
  write("many.txt", many);
  for (const json& args :
       {json{{"path", "many.txt"}}, json{{"path", "many.txt"}, {"limit", 20000}}}) {
    const std::string text = read(args);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9999);
    EXPECT_TRUE(text.ends_with("\n10000"));
  }
  EXPECT_EQ(read({{"path", "many.txt"}, {"offset", 11999}}), "11999\n12000");
}

TEST_F(ReadToolTest, ByteCapCutsOnACharacterBoundary) {
  write("long.txt", "0123456789abc\nnext\n");
  write("wide.txt", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");  // 12 bytes
  // A limit of 11 falls inside the first line of long.txt and in the middle of the sixth character
  // of wide.txt, which leaves 10 bytes of the latter.
  const ReadTool small(cwd_, 11, 100);
  EXPECT_EQ(call(small, {{"path", "long.txt"}}), "0123456789a");
  EXPECT_EQ(call(small, {{"path", "wide.txt"}}), "\u00e9\u00e9\u00e9\u00e9\u00e9");
}

TEST_F(ReadToolTest, Images) {
  // The length is given because these are raw bytes. Nine of them encode to 12 characters without
  // padding, and the trailing 0xff would fail the UTF-8 check if the file were read as text.
  write("photo.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  const auto image = tool_.execute({{"path", "photo.png"}}, {});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->content.size(), 1u);
  const auto* block = image->content[0].get_if<llm::ContentBlock::Image>();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->mime_type, "image/png");
  EXPECT_EQ(block->data, "iVBORw0KGgr/");
  EXPECT_EQ(block->format, std::nullopt);
  EXPECT_TRUE(image->details.is_null());

  const fs::path upper = write("PHOTO.PNG", "\xff\xd8");  // upper case is not an image extension
  EXPECT_EQ(read({{"path", "PHOTO.PNG"}}),
            "error: Failed to read " + upper.string() + ": file is not valid UTF-8");

  const fs::path big = write("big.jpg", "");
  // Grows the empty file to one byte over the limit without writing 8 MiB of data.
  fs::resize_file(big, kMaxImageBytes + 1);
  EXPECT_EQ(read({{"path", "big.jpg"}}),
            "error: Image too large: " + big.string() + " (8388609 bytes, limit 8388608 bytes)");
}

TEST(ReadToolBase64, StandardVectors) {
  // Lengths with remainder 1, 2 and 0 by three cover two, one and no padding characters. The last
  // case yields "+" and "/", the two symbols in which the standard alphabet differs from the
  // URL-safe one.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64_encode(bytes), encoded);
}

TEST_F(ReadToolTest, FailuresAndFilesThatAreNotRegular) {
  // Nothing writes to this pipe, so a plain blocking open for reading would hang the test instead
  // of failing.
  ASSERT_EQ(::mkfifo((cwd_ / "fifo").c_str(), 0600), 0);
  fs::create_directories(cwd_ / "folder");
  const std::string d = cwd_.string();
  // "sub" does not exist, yet "sub/../nope.txt" is reported as "nope.txt" because the path is
  // folded as text before the file is looked up. /dev/zero has no end, so it must be refused by
  // its type and not by its size.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "path must be a string"},
      {{{"path", 7}}, "path must be a string"},
      {{{"path", "sub/../nope.txt"}}, "File not found: " + d + "/nope.txt"},
      {{{"path", "fifo"}}, "Failed to read " + d + "/fifo: not a regular file"},
      {{{"path", "/dev/zero"}}, "Failed to read /dev/zero: not a regular file"},
      {{{"path", "folder"}}, "Failed to read " + d + "/folder: Is a directory"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(read(args), "error: " + message) << args;
}

// Reading resolves the path without the allowed-root test that resolve_writable_path applies.
TEST_F(ReadToolTest, ReadsOutsideTheRoots) {
  write("../../outside/x.txt", "far away\n");
  EXPECT_EQ(read({{"path", (root_ / "outside" / "x.txt").string()}}), "far away");
}

}  // namespace
}  // namespace vorl::core::tools
