// The editor tool against a recording host: each action's payload and
// answer, the failures that emit nothing, the language table, and the
// reads it refuses (a FIFO, a file past the size limit).
#include "app/tools/editor_tool.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/recording_app_host_for_tests.hpp"
#include "core/tools/tool_test_support.hpp"
#include "testing/scoped_cwd.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::tools {
namespace {

namespace fs = std::filesystem;
using core::tools::test_support::text_of;
using nlohmann::json;

// Runs the tool inside a temporary working folder, with a recording host stored as the application
// handle, so each test can compare the answer text with the events emitted. The constructor stores
// the handle and the destructor replaces it with an empty one, which keeps one test's host from
// reaching the next. The root is made canonical because the system reports the working folder with
// symlinks resolved, and the expected paths must match that. Member order matters: the folder must
// exist before its canonical path is taken and before it becomes the working folder.
class EditorToolTest : public ::testing::Test {
 protected:
  EditorToolTest() : root_(fs::canonical(dir_.path())), cwd_(root_) {
    store_app_handle(AppHandle(host_));
  }
  ~EditorToolTest() override { store_app_handle(AppHandle()); }

  // Failures come back as text beginning with "error: ", so one string comparison covers both
  // outcomes.
  std::string call(json args) { return text_of(tool_.execute(std::move(args), {})); }
  std::vector<json> emitted() const { return host_->events(kEditorEvent); }

  vorl::testing::TempDir dir_;
  fs::path root_;
  vorl::testing::ScopedCwd cwd_;
  std::shared_ptr<vorl::testing::RecordingAppHost> host_ =
      std::make_shared<vorl::testing::RecordingAppHost>();
  EditorTool tool_;
};

TEST_F(EditorToolTest, EachActionEmitsItsPayloadOrFailsWithoutEmitting) {
  (void)dir_.write("sub/Main.tsx", "let a = 1;\n");
  (void)dir_.write("empty.yml", "");
  (void)dir_.write("bad.txt", "ok \xff\xfe");
  // The first case passes the relative "sub/Main.tsx" and expects this absolute form in both the
  // answer and the event.
  const std::string sub = (root_ / "sub/Main.tsx").string();
  struct Case {
    json args;
    std::string answer;
    std::optional<json> payload;  // none: nothing is emitted
  };
  // The NUL case gives its length, 12 characters plus the NUL plus "x" making 14, because a bare
  // literal would be cut at the NUL. The close case names a file that does not exist, which shows
  // that closing never checks the disk. The numeric and null arguments show that a value of the
  // wrong type counts as missing.
  const Case cases[] = {
      {{{"action", "open"}, {"path", "sub/Main.tsx"}},
       "Opened file: " + sub,
       json{{"action", "open"},
            {"file",
             {{"path", sub},
              {"name", "Main.tsx"},
              {"content", "let a = 1;\n"},
              {"language", "typescriptreact"},
              {"isDirty", false}}}}},
      {{{"action", "open"}, {"path", (root_ / "empty.yml").string()}},
       "Opened file: " + (root_ / "empty.yml").string(),
       json{{"action", "open"},
            {"file",
             {{"path", (root_ / "empty.yml").string()},
              {"name", "empty.yml"},
              {"content", ""},
              {"language", "yaml"},
              {"isDirty", false}}}}},
      {{{"action", "open"}, {"path", "bad.txt"}},
       "error: Failed to read file '" + (root_ / "bad.txt").string() +
           "': stream did not contain valid UTF-8",
       std::nullopt},
      {{{"action", "open"}, {"path", "missing.txt"}},
       "error: Failed to read file '" + (root_ / "missing.txt").string() +
           "': No such file or directory (os error 2)",
       std::nullopt},
      {{{"action", "open"}, {"path", "sub"}},
       "error: Failed to read file '" + (root_ / "sub").string() + "': Is a directory (os error 21)",
       std::nullopt},
      {{{"action", "open"}, {"path", 42}}, "error: path is required for open action", std::nullopt},
      {{{"action", "open"}}, "error: path is required for open action", std::nullopt},
      {{{"action", "open"}, {"path", std::string("sub/Main.tsx\0x", 14)}},
       "error: path must not contain a NUL byte",
       std::nullopt},
      {{{"action", "close"}}, "Closed current file", json{{"action", "close"}, {"path", nullptr}}},
      {{{"action", "close"}, {"path", nullptr}},
       "Closed current file",
       json{{"action", "close"}, {"path", nullptr}}},
      {{{"action", "close"}, {"path", "gone/never.txt"}},
       "Closed file: " + (root_ / "gone/never.txt").string(),
       json{{"action", "close"}, {"path", (root_ / "gone/never.txt").string()}}},
      {{{"action", "list"}, {"path", "x"}},
       "File list request sent to Editor Tab. Please check the Editor Tab for the current file list.",
       json{{"action", "list"}}},
      {{{"action", "get_current"}},
       "Current file request sent to Editor Tab. Please check the Editor Tab for the current file.",
       json{{"action", "get_current"}}},
      {{{"action", "Open"}, {"path", "sub/Main.tsx"}}, "error: Unknown action: Open", std::nullopt},
      {{{"action", 1}}, "error: action is required", std::nullopt},
      {json::object(), "error: action is required", std::nullopt},
      {json(), "error: action is required", std::nullopt},
  };
  for (const Case& c : cases) {
    // The host is shared by all cases, so an event left from the previous one would spoil the
    // count.
    host_->clear();
    EXPECT_EQ(call(c.args), c.answer) << c.args.dump();
    const auto events = emitted();
    if (c.payload) {
      ASSERT_EQ(events.size(), 1U) << c.args.dump();
      EXPECT_EQ(events[0], *c.payload) << c.args.dump();
    } else {
      // This looks at the whole record and not only at editor events, so a refused call that
      // emitted under another name would fail too.
      EXPECT_TRUE(host_->records().empty()) << c.args.dump();
    }
  }
}

TEST_F(EditorToolTest, WithoutAStoredHandleNothingIsEmitted) {
  // Replaces the handle the fixture stored; `host_` stays alive, so its record can still be
  // checked at the end.
  store_app_handle(AppHandle());
  (void)dir_.write("a.txt", "a");
  EXPECT_EQ(call({{"action", "open"}, {"path", "a.txt"}}),
            "error: Failed to emit editor event: App handle not initialized");
  // "action" is not a known action, yet the handle error is expected, which fixes the order: the
  // handle is looked up before the name is compared.
  EXPECT_EQ(call({{"action", "action"}}),
            "error: Failed to emit editor event: App handle not initialized");
  // A missing action is reported even before the handle is looked up.
  EXPECT_EQ(call(json::object()), "error: action is required");
  EXPECT_TRUE(host_->records().empty());
}

TEST_F(EditorToolTest, AFifoAndAFileOverTheLimitAreRefusedBeforeTheyAreRead) {
  const fs::path fifo = root_ / "pipe";
  // Nothing ever opens the other end. A plain blocking open for reading would wait for a writer,
  // so a tool that lost its check would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(call({{"action", "open"}, {"path", "pipe"}}),
            "error: Failed to read file '" + fifo.string() + "': not a regular file");
  const fs::path big = root_ / "big.txt";
  {
    // The inner block closes the stream, so all bytes are on file before the read below.
    std::ofstream out(big, std::ios::binary);
    out << std::string(kEditorMaxBytes, 'a');
  }
  // Exactly 8388608 bytes is still accepted: the limit itself is allowed.
  EXPECT_TRUE(read_editor_text(big).has_value());
  {
    // Appending one byte gives 8388609, the smallest size that is refused, and the message must
    // show both numbers.
    std::ofstream out(big, std::ios::binary | std::ios::app);
    out << 'b';
  }
  EXPECT_EQ(call({{"action", "open"}, {"path", big.string()}}),
            "error: Failed to read file '" + big.string() +
                "': file too large (8388609 bytes, limit 8388608 bytes)");
  // Covers both refusals, since the record is not cleared between them.
  EXPECT_TRUE(host_->records().empty());
}

TEST(EditorLanguageTest, TheExtensionDecidesAfterLowerCasing) {
  // Besides plain rows, the cases hold the edges of finding an extension: "dir.rs/" loses its
  // slash and counts as Rust, "a.py/.." ends in a component with no extension, and "Dockerfile"
  // has no dot, so only a name like "build.DOCKERFILE" reaches that row. An extension that is not
  // UTF-8 falls back to plaintext.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/Main.TSX", "typescriptreact"}, {"x.ts", "typescript"},   {"x.mts", "typescript"},
      {"x.CJS", "javascript"},             {"x.jsx", "javascriptreact"}, {"x.h", "c"},
      {"x.c", "c"},                        {"x.hpp", "cpp"},         {"x.hxx", "cpp"},
      {"x.cc", "cpp"},                     {"x.cs", "csharp"},       {"x.kts", "kotlin"},
      {"x.sc", "scala"},                   {"x.htm", "html"},        {"x.sass", "scss"},
      {"x.scss", "scss"},                  {"x.yml", "yaml"},        {"x.markdown", "markdown"},
      {"x.sh", "shell"},                   {"x.bash", "bash"},       {"build.DOCKERFILE", "dockerfile"},
      {"Dockerfile", "plaintext"},         {"notes", "plaintext"},   {".gitignore", "plaintext"},
      {"archive.tar.gz", "plaintext"},     {"trailing.", "plaintext"}, {"dir.rs/", "rust"},
      {"a.py/..", "plaintext"},            {"x.\xff", "plaintext"},
      // U+212A KELVIN SIGN lower-cases to "k".
      {"x.\xE2\x84\xAAt", "kotlin"},
  };
  // The path is printed on failure, because the loop's line number is the same for every case.
  for (const auto& [path, language] : cases) EXPECT_EQ(editor_language_for_path(path), language) << path;
}

}  // namespace
}  // namespace vorl::app::tools
