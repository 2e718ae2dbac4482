// The editor file commands as the page calls them: the content forms of a
// save, the allowed roots and the dialogs' answers, writes that leave the old
// file whole, and the dialogs' presets and cancels.
#include "app/commands/editor/editor_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/commands/command_harness_for_tests.hpp"
#include "app/commands/editor/picked_paths.hpp"
#include "base/files_seam.hpp"
#include "testing/scoped_cwd.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorl::testing::read_file;

// The home folder H holds the working folder H/proj, so H is the one
// allowed root; `outside_` lies outside it.
class EditorFilesTest : public ::testing::Test {
 protected:
  // Members are set up in the order they are declared: the temporary folders, the paths, then
  // `working_`, which needs `cwd_` to exist. The comma expression therefore creates the folder
  // before yielding its path. The paths are made canonical so that they equal the ones the
  // commands report even when the temporary folder is reached through a link.
  EditorFilesTest()
      : home_(fs::canonical(fake_home_.path())),
        outside_(fs::canonical(outside_dir_.path())),
        cwd_((fs::create_directories(home_ / "proj"), home_ / "proj")) {}

  // Flattens a reply into one string, so a test can compare successes and failures alike: a JSON
  // null reads "null", a failure "error: " and its text.
  std::string call(const std::string& name, json args = json::object()) {
    auto reply = vorl::testing::reply_text(harness_.call(name, std::move(args)));
    return reply ? *reply : "error: " + reply.error();
  }
  // Sets what the dialogs answer from now on; nullopt stands for a cancel, which is also what they
  // answer when a test never calls this.
  void answer(std::optional<fs::path> path) { harness_.host().answer_dialogs(std::move(path)); }
  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a command reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  vorl::testing::FakeHome fake_home_;
  vorl::testing::TempDir outside_dir_;
  fs::path home_, outside_, cwd_;
  // Declared after the folders, so it is destroyed before they are removed.
  vorl::testing::ScopedCwd working_{cwd_};
  vorl::testing::CommandHarness harness_;
};

// Runs each JSON form of "content" through a real save and compares the bytes on disk.
TEST_F(EditorFilesTest, SaveFileWritesTheBytesTheContentStandsFor) {
  const fs::path file = cwd_ / "f.bin";
  struct Case {
    json content;
    std::optional<std::string> bytes;  // none: refused, the old file stays
  };
  // In the long array 300 keeps 0x2c, its lowest eight bits, and the other six elements each give
  // a zero byte, 72.0 among them because it is a float. The expected strings carry explicit
  // lengths since a NUL would otherwise end them. A bare number is refused however large; only
  // array elements count as bytes.
  const Case cases[] = {
      {"Hi", "Hi"},
      {json::array({72, 105}), "Hi"},
      {json::array(), ""},
      {json::array({256, -1}), std::string(2, '\0')},
      {json::array({300, 1.5, 72.0, "a", nullptr, json::object(), json::array({1})}),
       std::string("\x2c\0\0\0\0\0\0", 7)},
      {json(18446744073709551615ULL), std::nullopt},
      {5, std::nullopt},
      {true, std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Reset for every case, so a refused save is seen to leave "old" rather than the bytes of the
    // case before.
    write(file, "old");
    const std::string answer = call("save_file", {{"path", "f.bin"}, {"content", c.content}});
    if (c.bytes) {
      EXPECT_EQ(answer, "null") << c.content.dump();
      EXPECT_EQ(read_file(file), *c.bytes) << c.content.dump();
    } else {
      EXPECT_EQ(answer, "error: Content must be either a string or an array of bytes") << c.content.dump();
      EXPECT_EQ(read_file(file), "old") << c.content.dump();
    }
  }
  // A missing key fails while the arguments are read; the null in the table above is present,
  // passes that step, and is refused as content instead.
  EXPECT_EQ(call("save_file", {{"path", "f.bin"}}),
            "error: invalid args `content` for command `save_file`: command save_file missing required key "
            "content");
}

// The same outside folder is refused first and accepted later; what changes in between is only
// that a dialog has answered with a path in it.
TEST_F(EditorFilesTest, WritesStayInsideTheRootsUnlessADialogPickedThePlace) {
  const std::string refused = "Path must be within the user home directory or current directory's parent directory";
  const fs::path away = outside_ / "away.txt";
  EXPECT_EQ(call("save_file", {{"path", away.string()}, {"content", "x"}}), "error: Failed to save file: " + refused);
  EXPECT_EQ(call("save_html", {{"path", away.string()}, {"content", "x"}}), "error: Failed to save HTML: " + refused);
  // From H/proj this climbs to the folder above H, so a relative path gets no further than an
  // absolute one.
  EXPECT_EQ(call("save_file", {{"path", "../../x.txt"}, {"content", "x"}}), "error: Failed to save file: " + refused);
  EXPECT_TRUE(fs::is_empty(outside_));

  // A place the user picked, even at bytes that are not UTF-8, is written at its real bytes.
  const fs::path picked = outside_ / "pick\xff.html";
  answer(picked);
  // The byte 0xff is not valid UTF-8, so the page sees U+FFFD, the bytes EF BF BD, in its place.
  const std::string shown = "pick\xEF\xBF\xBD.html";
  EXPECT_EQ(call("save_file_dialog", {{"defaultName", "a.html"}, {"content", "unused"}}),
            json((outside_ / shown).string()).dump());
  EXPECT_FALSE(fs::exists(picked)) << "the dialog command writes nothing";
  // The page sends back the text it was shown, and the write must land on the file with the 0xff
  // byte, not on a new one named with U+FFFD.
  EXPECT_EQ(call("save_html", {{"path", (outside_ / shown).string()}, {"content", "<p>hi</p>"}}), "null");
  EXPECT_EQ(read_file(picked), "<p>hi</p>");

  // A file opened through the dialog can be saved back.
  const fs::path opened = outside_ / "notes.md";
  write(opened, "# old");
  answer(opened);
  EXPECT_EQ(call("open_file_dialog"),
            R"({"path":)" + json(opened.string()).dump() + R"(,"content":"# old","language":"markdown"})");
  // The disk still holds the "# old" that the open command read, so the save is not refused as a
  // change on disk.
  EXPECT_EQ(call("save_file", {{"path", opened.string()}, {"content", "# new"}}), "null");
  EXPECT_EQ(read_file(opened), "# new");

  // The length is passed because the bare literal would end at the NUL and give just "in".
  EXPECT_EQ(call("save_html", {{"path", std::string("in\0side.html", 11)}, {"content", "x"}}),
            "error: Failed to save HTML: path must not contain a NUL byte");
}

TEST_F(EditorFilesTest, SavesFailWithTheSystemsReasonAndLeaveTheOldFileWhole) {
  EXPECT_EQ(call("save_file", {{"path", "no/such/f.txt"}, {"content", "x"}}),
            "error: Failed to save file: No such file or directory (os error 2)");
  // A save does not create missing parent folders.
  EXPECT_FALSE(fs::exists(cwd_ / "no"));
  fs::create_directory(cwd_ / "folder");
  EXPECT_EQ(call("save_file", {{"path", "folder"}, {"content", "x"}}),
            "error: Failed to save file: Is a directory (os error 21)");

  const fs::path page = cwd_ / "page.html";
  // Longer than the new text, so a write over the old bytes without cutting them off would leave a
  // tail and show up below.
  write(page, "old and longer");
  ::chmod(page.c_str(), 0640);
  EXPECT_EQ(call("save_html", {{"path", "page.html"}, {"content", "new"}}), "null");
  EXPECT_EQ(read_file(page), "new");
  // The replaced file keeps the mode set above and does not fall back to a new file's default.
  EXPECT_EQ(fs::status(page).permissions(), fs::perms(0640));
  EXPECT_EQ(call("save_html", {{"path", "empty.html"}, {"content", ""}}), "null");
  EXPECT_EQ(fs::file_size(cwd_ / "empty.html"), 0U);

  // Starts from the calls in use and swaps only the rename, so all other file operations stay
  // real.
  base::files_seam::Calls calls = base::files_seam::calls();
  // Fails the rename, the step that would put the new bytes in place of the old file.
  calls.renameat = [](int, const char*, int, const char*) {
    errno = EXDEV;
    return -1;
  };
  {
    base::files_seam::ScopedCalls failing(calls);
    EXPECT_EQ(call("save_file", {{"path", "page.html"}, {"content", "newest"}}),
              "error: Failed to save file: Invalid cross-device link (os error 18)");
  }
  EXPECT_EQ(read_file(page), "new");
  // The three entries are folder, page.html and empty.html; a temporary file left by the failed
  // save would be a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd_), fs::directory_iterator()), 3) << "no temporary file left";
}

// Calls the two steps of a save by hand, to change the folder between the check and the write,
// which no command call allows.
TEST_F(EditorFilesTest, ALinkSwappedInForTheFolderAfterTheCheckFailsTheWrite) {
  fs::create_directory(cwd_ / "docs");
  auto place = writable_place("docs/f.txt");
  ASSERT_TRUE(place) << place.error();
  // The checked folder lives on as "moved", while the name "docs" now leads outside the roots.
  fs::rename(cwd_ / "docs", cwd_ / "moved");
  fs::create_directory_symlink(outside_, cwd_ / "docs");
  // The write must fail instead of following the link, and nothing may appear in the outside
  // folder.
  EXPECT_EQ(replace_user_file(*place, "x"), std::unexpected(std::string("Not a directory (os error 20)")));
  EXPECT_TRUE(fs::is_empty(outside_));
}

// No answer is set at first, so each dialog here is cancelled: the command replies null, and the
// host's last record shows the name it was offered.
TEST_F(EditorFilesTest, TheDialogsOfferTheirNamesAndACancelWritesNothing) {
  struct Case {
    std::optional<std::string> name;
    std::string offered;
  };
  const Case cases[] = {{std::nullopt, "message.html"},
                        {"report", "report.html"},
                        {"report.HTML", "report.HTML.html"},
                        {"report.html", "report.html"},
                        {"", ".html"}};
  for (const Case& c : cases) {
    json args = {{"content", "<p>x</p>"}};
    // A case without a name leaves the key out altogether; the explicit null after the loop must
    // give the same default.
    if (c.name) args["defaultName"] = *c.name;
    EXPECT_EQ(call("save_as_pdf", args), "null");
    EXPECT_EQ(harness_.host().records().back().data, json({{"preset", c.offered}})) << args.dump();
  }
  EXPECT_EQ(call("save_as_pdf", {{"defaultName", nullptr}, {"content", ""}}), "null");
  EXPECT_EQ(harness_.host().records().back().data, json({{"preset", "message.html"}}));
  EXPECT_EQ(call("save_file_dialog", {{"content", ""}}), "null");
  EXPECT_EQ(harness_.host().records().back().data, json({{"preset", "message.txt"}}));
  EXPECT_EQ(call("open_file_dialog"), "null");
  // The working folder was empty at the start, so one file in it would mean that a cancelled
  // command had written.
  EXPECT_TRUE(fs::is_empty(cwd_));

  // A dialog that cannot be shown is an error with its reason, while a cancel is a plain null.
  harness_.host().answer_dialogs(std::unexpected(std::string("Main window not found")));
  EXPECT_EQ(call("open_file_dialog"), "error: Main window not found");
}

TEST_F(EditorFilesTest, SaveAsPdfWritesThePrintPageWhereTheDialogSays) {
  const fs::path target = outside_ / "m.html";
  answer(target);
  // The script stays in the page as text, since the fragment is inserted unchanged; the policy
  // checked below is what keeps it from running, as default-src 'none' covers scripts too.
  const std::string fragment = "<h1>T</h1>\n<script>window.__ran = true</script>";
  const std::string page = print_page(fragment);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(page.ends_with("<body>\n" + fragment + "\n</body>\n</html>"));
  EXPECT_NE(page.find(R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; )"
                      R"(style-src 'unsafe-inline'; img-src * data:">)"),
            std::string::npos);
  // The reply must hold the same page as the file, not the bare fragment that was sent.
  EXPECT_EQ(call("save_as_pdf", {{"content", fragment}}), write_file_text_json(target.string(), page));
  EXPECT_EQ(read_file(target), page);
  EXPECT_TRUE(print_page("").ends_with("<body>\n\n</body>\n</html>"));

  // The dialog's answer passes the place check, so the failure comes from the write and carries
  // this command's own prefix.
  fs::create_directory(outside_ / "dir.html");
  answer(outside_ / "dir.html");
  EXPECT_EQ(call("save_as_pdf", {{"content", "x"}}), "error: Failed to write HTML file: Is a directory (os error 21)");
}

TEST_F(EditorFilesTest, TheOpenDialogReadsTheChosenFileAsText) {
  struct Case {
    std::string name, bytes, answer;
  };
  // `answer` is either a full error or the part of the record after the path, which is known only
  // once the temporary folder exists. A name with no known ending, such as "empty", gives
  // "plaintext", and the lone byte 0xff is refused as text.
  const Case cases[] = {
      {"a.yml", "k: v\n", R"(,"content":"k: v\n","language":"yaml"})"},
      {"empty", "", R"(,"content":"","language":"plaintext"})"},
      {"bad.txt", "\xff", "error: Failed to read file: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    write(outside_ / c.name, c.bytes);
    answer(outside_ / c.name);
    // Puts the path in front for a success only; `dump` quotes and escapes it as the command does.
    const std::string expected =
        c.answer.starts_with("error") ? c.answer : R"({"path":)" + json((outside_ / c.name).string()).dump() + c.answer;
    EXPECT_EQ(call("open_file_dialog"), expected) << c.name;
  }
  // A chosen file can be gone by the time it is read; that is reported as an error, not as a
  // cancel.
  answer(outside_ / "missing");
  EXPECT_EQ(call("open_file_dialog"), "error: Failed to read file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vorl::app::commands
