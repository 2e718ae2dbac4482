// Listing, loading and resuming stored sessions through the dispatcher,
// over session files written byte by byte into the fake home.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/commands/session/session_fixture_for_tests.hpp"
#include "core/session/jsonl_files.hpp"
#include "core/session/records/entry_write.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChatBackend;

// Version and folder are fixed, as the tests vary only id and time. The newline matters because
// every record takes up one line.
std::string header_line(const std::string& id, const std::string& time) {
  return json{{"type", "session"}, {"version", 1}, {"id", id}, {"timestamp", time}, {"cwd", "/w"}}.dump() + "\n";
}
std::string line(const core::session::SessionEntry& entry) {
  return core::session::write_session_entry_json(entry) + "\n";
}

// The stream is a temporary, closed at the end of its statement. The bytes are therefore written
// before set_modified runs; a later flush would change the time again.
fs::path write(const fs::path& relative, const std::string& text) {
  const fs::path path = core::config::sessions_dir() / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The modification time, whole seconds after a fixed instant plus 500 ms.
void set_modified(const fs::path& path, int seconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {{1'700'000'000 + seconds, 500'000'000}, {1'700'000'000 + seconds, 500'000'000}};
  // ASSERT_EQ returns from the function it stands in, so a failure ends this helper but not the
  // calling test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each test gets its own backend and sends commands by name through the dispatcher, so argument
// reading and replies are covered along with the commands.
class SessionFiles : public ::testing::Test {
 protected:
  // A constructor cannot use the ASSERT macros, which return, so this is an EXPECT. Waiting here
  // keeps start-up work from running into the test.
  SessionFiles() { EXPECT_TRUE(backend_.wait_until_idle()); }
  // Gives either the parsed reply or the error text, so a test can compare a whole outcome with
  // one EXPECT_EQ.
  std::expected<json, std::string> call(const std::string& name, json args = json::object()) {
    return testing::reply_json(backend_.commands().call(name, std::move(args)));
  }
  ChatBackend backend_;
};

// Writes files that should and should not be listed, works out the expected order from their
// times, and compares rows and order with the reply.
TEST_F(SessionFiles, ListShowsEveryReadableSessionNewestFirst) {
  using namespace testing;
  const std::string header = header_line("h", "2025-01-01T00:00:00+00:00");
  // The image stands before the text, and the file puts a tool result in front of this message.
  // The expected row counts both messages but takes "[Image]" from this one.
  const auto image_user = core::session::MessageEntry{
      "u", "t", at(2),
      agent::UserMessageData{{llm::ContentBlock::Image{"AAAA", "image/png", std::nullopt}, text_block("look")}, at(2)}};
  // The only message is an answer that begins with thinking; the expected first text is that block
  // in its tags, not the "so" after it.
  const auto thinking_answer = assistant_entry(
      "a", nullptr, 1, {llm::ContentBlock::Thinking{"hmm", std::nullopt}, text_block("so")});
  struct Case {
    const char* file;
    std::string text;
    int modified;
    std::optional<json> row;  // id, name, message_count, first_message; none: not listed
  };
  // The files without a row fail by the case of their extension, by another extension, or by a
  // first line that is no header. They carry the newest time, 60, so one listed by mistake would
  // come to the front.
  const std::vector<Case> cases = {
      {"a/b/deep.jsonl", header_line("deep", "2025-01-01T00:00:00+00:00") + line(user_entry("u", nullptr, 1, "hi")), 50,
       json{"deep", "deep", 1, "hi"}},
      {"a/UPPER.JSONL", header, 60, std::nullopt},
      {"a/session.json", header, 60, std::nullopt},
      {"a/blank.jsonl", "\n" + header, 60, std::nullopt},
      {"a/entry.jsonl", line(user_entry("u", nullptr)) + header, 60, std::nullopt},
      {"a/header_only.jsonl", header_line("only", "2025-01-01T00:00:00+00:00"), 40, json{"only", "header_only", 0, ""}},
      {"image.jsonl", header_line("img", "2025-01-01T00:00:00+00:00") + line(tool_result_entry("t", nullptr, "c", 1)) +
                          line(image_user),
       30, json{"img", "image", 2, "[Image]"}},
      {"thinking.jsonl", header_line("think", "2025-01-01T00:00:00+00:00") + line(thinking_answer), 30,
       json{"think", "thinking", 1, "<thinking>hmm</thinking>"}},
      {"b/2025-01-01T00-00-00-000000000_aaaaaaaa.jsonl", header_line("other-id", "2025-01-01T00:00:00+00:00"), 10,
       json{"other-id", "2025-01-01T00-00-00-000000000_aaaaaaaa", 0, ""}},
  };
  // The pointers refer to elements of cases, which is const and outlives the map.
  std::map<std::string, const Case*> by_path;
  for (const Case& c : cases) {
    const fs::path path = write(c.file, c.text);
    set_modified(path, c.modified);
    by_path[path.string()] = &c;
  }
  // Newest first; the two of equal time in the order of the walk.
  std::vector<fs::path> walk;
  // Uses the same walk as the command, because the order of files in a folder is not fixed and the
  // two files of time 30 tie.
  core::session::collect_jsonl_files(core::config::sessions_dir(), walk);
  std::vector<std::string> expected;
  // Time 60 is left out because none of its files is listed.
  for (int time : {50, 40, 30, 10})
    for (const fs::path& path : walk)
      if (by_path.contains(path.string()) && by_path[path.string()]->modified == time && by_path[path.string()]->row)
        expected.push_back(path.string());

  auto list = call("session_list");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> paths;
  for (const json& row : *list) {
    paths.push_back(row["path"]);
    const Case& c = *by_path.at(row["path"]);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((json{row["id"], row["name"], row["message_count"], row["first_message"]}), *c.row) << c.file;
    // The fixed instant is 22:13:20, so the seconds are counted from minute 13 with 20 added. For
    // 50 that makes 70 seconds, which is 22:14:10.500; for 10 it is 22:13:30.500.
    EXPECT_EQ(row["modified"], fmt::format("2023-11-14T22:{:02}:{:02}.500+00:00", 13 + (20 + c.modified) / 60,
                                           (20 + c.modified) % 60))
        << c.file;
    // The test can set the modification time but not the birth time, so only the offset of created
    // is checked.
    EXPECT_TRUE(row["created"].get<std::string>().ends_with("+00:00")) << c.file;
  }
  EXPECT_EQ(paths, expected);
  // Parsing into plain json would sort the keys, so their order is checked on the raw reply text.
  auto text = testing::reply_text(backend_.commands().call("session_list"));
  EXPECT_TRUE(text->starts_with(R"([{"id":)")) << "keys in declared order";
}

// 10:00 at +08:00 is 02:00 UTC, an hour before the other start at 03:00 UTC, although its text
// compares as later. Only a comparison of instants picks "west".
TEST_F(SessionFiles, ResumeTakesTheLatestStartInstant) {
  write("x/late-offset.jsonl", header_line("east", "2025-03-04T10:00:00+08:00") + line(testing::user_entry("e", nullptr)));
  const fs::path latest = write("y/utc.jsonl", header_line("west", "2025-03-04T03:00:00+00:00") +
                                                  line(testing::user_entry("w1", nullptr, 1, "resumed")) +
                                                  line(testing::assistant_entry("w2", "w1", 2)));
  // A header with an unreadable time and a file without a header must be passed over without
  // making the resume fail.
  write("z/bad.jsonl", header_line("bad", "yesterday"));
  write("z/none.jsonl", "not a header\n");
  EXPECT_EQ(call("session_resume"), json("Resumed session: " + latest.string()));
  EXPECT_EQ(ChatBackend::manager()->session_id(), "west");
  // Resuming also fills the agent: the question w1 and the answer w2 make two messages.
  const auto held = testing::agent_messages();
  ASSERT_EQ(held.size(), 2U);
  EXPECT_EQ(testing::text_of(held[0]), "resumed");
}

// A sessions folder that does not exist has to read as no recent session, not as an IO error.
TEST_F(SessionFiles, ResumeWithoutSessionsFolder) {
  fs::remove_all(core::config::sessions_dir());
  EXPECT_EQ(call("session_resume"), std::unexpected(std::string("No recent session found")));
}

TEST_F(SessionFiles, LoadBindsMissingPathsAndRefusesForeignFiles) {
  // A missing path and an empty file are both a new session's file.
  for (const bool empty_file : {false, true}) {
    SCOPED_TRACE(empty_file ? "0-byte file" : "missing file");
    const fs::path relative = empty_file ? "new/empty.jsonl" : "new/fresh.jsonl";
    const fs::path path = core::config::sessions_dir() / relative;
    fs::create_directories(path.parent_path());
    // The missing-file round creates only the folder, so the path itself does not exist when it is
    // loaded.
    if (empty_file) write(relative, "");
    EXPECT_EQ(call("session_load", {{"path", path.string()}}), json("Loaded session from: " + path.string()));
    auto info = call("get_current_session_info");
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["path"], path.string());
    EXPECT_EQ((*info)["message_count"], 0);
    EXPECT_EQ((*info)["first_message"], "");
    EXPECT_TRUE(testing::agent_messages().empty());
    // The first answer starts the file with its header.
    backend_.enqueue({.text = {"a"}});
    ASSERT_EQ(call("send_gui_message", {{"message", "q"}}), json());
    // The answer is produced after the command has returned, so the file is read only once the
    // backend is idle.
    ASSERT_TRUE(backend_.wait_until_idle());
    auto header = core::session::read_session_header(path);
    ASSERT_TRUE(header && *header);
    // The id reported before the first write must be the one that ends up in the header.
    EXPECT_EQ((*header)->id, (*info)["id"]);
    auto list = call("session_list");
    ASSERT_TRUE(list);
    const auto row = std::find_if(list->begin(), list->end(), [&](const json& r) { return r["path"] == path.string(); });
    ASSERT_NE(row, list->end());
    EXPECT_EQ((*row)["message_count"], 2);
    // This time the file has a header and entries, so the load takes the ordinary way and the
    // agent gets the question and answer back.
    EXPECT_EQ(call("session_load", {{"path", path.string()}}), json("Loaded session from: " + path.string()));
    EXPECT_EQ(testing::agent_messages().size(), 2U);
  }

  // Remembered to show that a refused load leaves the open session in place.
  const std::string id = ChatBackend::manager()->session_id();
  const fs::path notes = write("notes.jsonl", "just some notes\n");
  EXPECT_EQ(call("session_load", {{"path", notes.string()}}),
            std::unexpected("Session error: Not a session file: " + notes.string()));
  EXPECT_EQ(testing::read_file(notes), "just some notes\n");
  EXPECT_EQ(ChatBackend::manager()->session_id(), id);

  // A folder fails at reading, so the error is an IO error and not "Not a session file".
  auto folder = call("session_load", {{"path", core::config::sessions_dir().string()}});
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("IO error: ")) << folder.error();
  // find() returning 0 means that the error begins with this text.
  EXPECT_EQ(call("session_load", json::object()).error().find("invalid args `path`"), 0U);
}

}  // namespace
}  // namespace vorl::app::commands
