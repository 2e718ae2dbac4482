// The read tool: line ranges, images, the byte cap and files that are not
// regular files.
#include "core/tools/read_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tools/base64.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::text_of;

class ReadToolTest : public ::testing::Test {
 protected:
  std::string read(json args, const ReadTool* tool = nullptr) const {
    return text_of((tool ? *tool : tool_).execute(std::move(args), {}));
  }
  vorl::testing::TempDir dir_;
  ReadTool tool_{dir_.path(), 1048576, 10000};
};

TEST_F(ReadToolTest, NameDescriptionAndSchema) {
  EXPECT_EQ(tool_.name(), "read");
  EXPECT_EQ(tool_.description().size(), 149u);
  EXPECT_EQ(tool_.parameters(), json::parse(R"({"type":"object","properties":{
    "path":{"type":"string","description":"Absolute or relative path to file"},
    "limit":{"type":"number","description":"Max lines to read"},
    "offset":{"type":"number","description":"Start line number"}},"required":["path"]})"));
}

TEST_F(ReadToolTest, LineRanges) {
  dir_.write("abc.txt", "a\nb\nc\n");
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
  for (auto [args, expected] : cases) {
    args["path"] = "abc.txt";
    EXPECT_EQ(read(args), expected) << args;
  }
}

TEST_F(ReadToolTest, LineEndsAndSizes) {
  dir_.write("crlf.txt", "one\r\ntwo\r\n\r\nlast");
  EXPECT_EQ(read({{"path", "crlf.txt"}}), "one\ntwo\n\nlast");
  dir_.write("empty.txt", "");
  EXPECT_EQ(read({{"path", "empty.txt"}}), "");
  std::string many;
  for (int i = 1; i <= 12000; ++i) many += std::to_string(i) + "\n";
  dir_.write("many.txt", many);
  for (const json& args :
       {json{{"path", "many.txt"}}, json{{"path", "many.txt"}, {"limit", 20000}}}) {
    const std::string text = read(args);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9999);
    EXPECT_TRUE(text.ends_with("\n10000"));
  }
  EXPECT_EQ(read({{"path", "many.txt"}, {"offset", 11999}}), "11999\n12000");
}

TEST_F(ReadToolTest, ByteCapCutsOnACharacterBoundary) {
  dir_.write("long.txt", "0123456789abc\nnext\n");
  dir_.write("wide.txt", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");  // 12 bytes
  const ReadTool small(dir_.path(), 11, 100);
  EXPECT_EQ(read({{"path", "long.txt"}}, &small), "0123456789a");
  EXPECT_EQ(read({{"path", "wide.txt"}}, &small), "\u00e9\u00e9\u00e9\u00e9\u00e9");
}

TEST_F(ReadToolTest, Images) {
  dir_.write("photo.png", std::string("\x89PNG\r\n\x1a\n\xff", 9));
  const auto image = tool_.execute({{"path", "photo.png"}}, {});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->content.size(), 1u);
  const auto* block = image->content[0].get_if<llm::ContentBlock::Image>();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->mime_type, "image/png");
  EXPECT_EQ(block->data, "iVBORw0KGgr/");
  EXPECT_EQ(block->format, std::nullopt);
  EXPECT_TRUE(image->details.is_null());

  dir_.write("PHOTO.PNG", "\xff\xd8");  // upper case is not an image extension
  EXPECT_EQ(read({{"path", "PHOTO.PNG"}}), "error: Failed to read " +
                                               (dir_.path() / "PHOTO.PNG").string() +
                                               ": file is not valid UTF-8");

  const fs::path big = dir_.path() / "big.jpg";
  dir_.write("big.jpg", "");
  fs::resize_file(big, kMaxImageBytes + 1);
  EXPECT_EQ(read({{"path", "big.jpg"}}),
            "error: Image too large: " + big.string() + " (8388609 bytes, limit 8388608 bytes)");
}

TEST(Base64, StandardVectors) {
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
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_.path() / "folder");
  const std::string d = dir_.path().string();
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

TEST_F(ReadToolTest, ReadsOutsideTheRoots) {
  vorl::testing::TempDir elsewhere;
  const fs::path file = elsewhere.write("x.txt", "far away\n");
  EXPECT_EQ(read({{"path", file.string()}}), "far away");
}

}  // namespace
}  // namespace vorl::core::tools
