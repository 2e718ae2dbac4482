// The scheduled task store through get_tasks and save_tasks as the page calls
// them, on tasks.json in a fake home: the file's record rules with their exact
// texts, the layout, failures of the file system, a broken file set aside, and
// saves and reads that overlap.
#include "app/chat/task_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state_for_tests.hpp"
#include "app/commands/command_harness_for_tests.hpp"
#include "base/files_seam_for_tests.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::chat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::reply_json;
using testing::reply_text;

// Spelled out by hand instead of calling tasks_file_path, so the tests check the path
// independently, and asking for it creates no folder. HOME has to be set, because a path cannot be
// built from a null pointer.
fs::path identity_folder() { return fs::path(std::getenv("HOME")) / ".dazeruvuv" / "agent" / "default"; }
fs::path tasks_file() { return identity_folder() / "tasks.json"; }

// Writes the bytes as they are, valid or not. The stream is a temporary that closes at the end of
// the statement, so the next read meets the complete text.
void write_tasks_file(const std::string& text) {
  fs::create_directories(identity_folder());
  std::ofstream(tasks_file(), std::ios::binary) << text;
}

// The required keys only, in a record of one line.
constexpr const char* kMinimal =
    R"({"id":"a","name":"n","description":"","cronExpression":"*","enabled":true,"actionType":"message","createdAt":"t"})";
// The same task as get_tasks answers it.
constexpr const char* kMinimalAnswer =
    R"([{"id":"a","name":"n","description":"","cronExpression":"*","enabled":true,"actionType":"message",)"
    R"("skillName":null,"skillArgs":null,"message":null,"createdAt":"t","lastRunAt":null,"nextRunAt":null}])";

// Changes the first occurrence only. A `from` that does not occur makes replace throw
// std::out_of_range, so a mistyped pattern stops the test instead of passing the text through
// unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The other fields keep their defaults, which is enough where only the identity of a list matters.
Task task_with_id(std::string id) {
  Task task;
  task.id = std::move(id);
  return task;
}

// Spells out all twelve keys, with null for the unset ones, because get_tasks answers them all. A
// task saved in this form therefore compares equal to the one read back.
json task_json(const std::string& id, const std::string& name = "n") {
  return {{"id", id},
          {"name", name},
          {"description", ""},
          {"cronExpression", "0 9 * * 1-5"},
          {"enabled", true},
          {"actionType", "message"},
          {"skillName", nullptr},
          {"skillArgs", nullptr},
          {"message", "report"},
          {"createdAt", "2026-12-01T08:00:00.000Z"},
          {"lastRunAt", nullptr},
          {"nextRunAt", nullptr}};
}

// An answer as one text, so a failed comparison shows it.
template <typename T>
std::string shown(const std::expected<T, std::string>& answer) {
  if (!answer) return "error: " + answer.error();
  // A JSON answer is dumped, while a text answer is kept character for character.
  if constexpr (std::is_same_v<T, json>) return "ok: " + answer->dump();
  else return "ok: " + *answer;
}
std::string ok(const std::string& text) { return "ok: " + text; }
std::string error(const std::string& text) { return "error: " + text; }

class TaskStoreTest : public ::testing::Test {
 protected:
  // Goes through reply_text on purpose: parsing into json and dumping again would sort the keys
  // and hide the order in which the store writes them.
  std::string get_tasks() { return shown(reply_text(commands_.call("get_tasks"))); }
  std::string save(json tasks) { return shown(reply_json(commands_.call("save_tasks", {{"tasks", std::move(tasks)}}))); }

  // Members are destroyed in reverse order, so the harness goes first, then the application state,
  // and the home last.
  testing::FakeHome home_;
  testing::FreshAppState fresh_;
  testing::CommandHarness commands_;
};

TEST_F(TaskStoreTest, TheFileReadsByTheRecordRules) {
  struct Case {
    const char* name;
    std::string file;
    std::string answer;
  };
  const std::string minimal = kMinimal;
  // Without createdAt the record is 97 characters long instead of 113.
  const std::string no_created = replaced(minimal, R"(,"createdAt":"t")", "");
  const std::vector<Case> cases = {
      {"required keys only", "[" + minimal + "]", ok(kMinimalAnswer)},
      {"twelve values in order", R"([["a","n","","*",true,"message",null,null,null,"t",null,null]])", ok(kMinimalAnswer)},
      {"unknown key skipped", "[" + replaced(minimal, R"("id":"a")", R"("id":"a","extra":{"x":[1]})") + "]",
       ok(kMinimalAnswer)},
      {"keys in any order", "[" + replaced(replaced(minimal, R"("id":"a",)", ""), "}", R"(,"id":"a"})") + "]",
       ok(kMinimalAnswer)},
      {"missing createdAt, on line 2", "[\n  " + no_created + "\n]",
       error("Failed to parse tasks: missing field `createdAt` at line 2 column 99")},
      {"the same key twice", "[" + replaced(minimal, R"("id":"a")", R"("id":"a","id":"b")") + "]",
       error("Failed to parse tasks: duplicate field `id` at line 1 column 15")},
      {"enabled as a text", "[" + replaced(minimal, "true", R"("true")") + "]",
       error(R"(Failed to parse tasks: invalid type: string "true", expected a boolean at line 1 column 76)")},
      {"eleven values", R"([["a","n","","*",true,"message",null,null,null,"t",null]])",
       error("Failed to parse tasks: invalid length 11, expected struct Task with 12 elements "
                       "at line 1 column 56")},
      {"a key differing in case", "[" + replaced(minimal, "cronExpression", "CronExpression") + "]",
       error("Failed to parse tasks: missing field `cronExpression` at line 1 column 114")},
      {"null for a required text", "[" + replaced(minimal, R"("name":"n")", R"("name":null)") + "]",
       error("Failed to parse tasks: invalid type: null, expected a string at line 1 column 22")},
      {"a number in place of a record", "[1]",
       error("Failed to parse tasks: invalid type: integer `1`, expected struct Task at line 1 column 2")},
      {"a top-level object", minimal,
       error("Failed to parse tasks: invalid type: map, expected a sequence at line 1 column 0")},
      {"a byte-order mark", "\xEF\xBB\xBF[]", error("Failed to parse tasks: expected value at line 1 column 1")},
      {"cut off", R"([{"id":"a")", error("Failed to parse tasks: EOF while parsing an object at line 1 column 10")},
      {"text after the array", "[] x", error("Failed to parse tasks: trailing characters at line 1 column 4")},
      {"not UTF-8", "[\"\xFF\"]", error("Failed to read tasks file: stream did not contain valid UTF-8")},
      {"empty", "", ok("[]")},
      {"blanks and line breaks", " \r\n\t\n ", ok("[]")},
      {"ideographic spaces only", "\u3000\u3000\n", ok("[]")},
      {"an ideographic space before the array", "\u3000[]\n", error("Failed to parse tasks: expected value at line 1 column 1")},
      {"an empty array", " [ ] \n", ok("[]")},
  };
  // The two rows with ideographic spaces differ because trimming only decides whether the text
  // counts as empty. The reader then gets the untrimmed text, where such a space before the array
  // is an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_tasks_file(c.file);
    EXPECT_EQ(get_tasks(), c.answer);
    // Holds for the broken files too: reading alone neither repairs nor moves them.
    EXPECT_EQ(testing::read_file(tasks_file()), c.file) << "a read writes nothing";
  }
}

TEST_F(TaskStoreTest, AFifoInThePlaceOfTheFileIsAReadErrorNotAWait) {
  fs::create_directories(identity_folder());
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of this
  // path would hang the command.
  ASSERT_EQ(::mkfifo(tasks_file().c_str(), 0600), 0);
  // Started in the background so that a hang shows as a future that is not ready, and does not
  // freeze the test.
  auto answer = commands_.start("get_tasks");
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A non-fatal failure, because the blocked reader still has to be released and waited for
    // before the fixture is torn down.
    ADD_FAILURE() << "the FIFO was waited on";
    ::close(::open(tasks_file().c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader see an end
    answer.wait();
    return;
  }
  // The path exists, so it must not read as an empty list, which a later save would then replace.
  EXPECT_EQ(shown(reply_text(answer.get())), error("Failed to read tasks file: not a regular file"));
}

TEST_F(TaskStoreTest, WithoutAFileTheListIsEmptyAndTheFolderExists) {
  // Looking up the path creates the folder, so even a first read leaves it behind, but not the
  // file.
  EXPECT_EQ(get_tasks(), ok("[]"));
  struct stat info {};
  ASSERT_EQ(::stat(identity_folder().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may enter.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(tasks_file()));
}

TEST_F(TaskStoreTest, ASavedListIsWrittenInTheFileLayoutAndReadBackUnchanged) {
  json first = task_json("1", "Nightly report");
  first["skillName"] = "summarise";
  // The arguments are a text that happens to hold JSON. The store keeps them as a string, so their
  // quotes appear escaped in the file.
  first["skillArgs"] = R"({"depth":2})";
  first["lastRunAt"] = "2026-12-15T09:00:00.000Z";
  json second = task_json("2", "日报 \"quoted\"\n✓");
  second["enabled"] = false;
  second["description"] = "tab\there \\ back";
  second.erase("message");  // an absent optional key is written as null
  ASSERT_EQ(save(json::array({first, second})), ok("null"));
  // Compared byte for byte: two spaces of indentation, the keys in the record's order and not the
  // alphabetical order of the json objects sent in, and characters outside ASCII left unescaped.
  const std::string expected = R"([
  {
    "id": "1",
    "name": "Nightly report",
    "description": "",
    "cronExpression": "0 9 * * 1-5",
    "enabled": true,
    "actionType": "message",
    "skillName": "summarise",
    "skillArgs": "{\"depth\":2}",
    "message": "report",
    "createdAt": "2026-12-01T08:00:00.000Z",
    "lastRunAt": "2026-12-15T09:00:00.000Z",
    "nextRunAt": null
  },
  {
    "id": "2",
    "name": "日报 \"quoted\"\n✓",
    "description": "tab\there \\ back",
    "cronExpression": "0 9 * * 1-5",
    "enabled": false,
    "actionType": "message",
    "skillName": null,
    "skillArgs": null,
    "message": null,
    "createdAt": "2026-12-01T08:00:00.000Z",
    "lastRunAt": null,
    "nextRunAt": null
  }
])";
  EXPECT_EQ(testing::read_file(tasks_file()), expected);
  struct stat info {};
  ASSERT_EQ(::stat(tasks_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The key was erased before saving, but the answer carries it as null, so it is put back for the
  // comparison.
  second["message"] = nullptr;
  auto answer = reply_text(commands_.call("get_tasks"));
  ASSERT_TRUE(answer) << answer.error();
  // Parsed values are compared here, so key order plays no part; the layout was settled by the
  // comparison with the file.
  EXPECT_EQ(json::parse(*answer), json::array({first, second}));
  // Searches the raw text, because parsing would turn an escaped form into the same characters and
  // hide the difference.
  EXPECT_NE(answer->find("日报"), std::string::npos) << "unescaped: " << *answer;

  // An empty list is written without a line break even in the pretty style.
  ASSERT_EQ(save(json::array()), ok("null"));
  EXPECT_EQ(testing::read_file(tasks_file()), "[]");
  EXPECT_EQ(get_tasks(), ok("[]"));
}

TEST_F(TaskStoreTest, AnUnknownKeyIsGoneAfterTheNextSave) {
  write_tasks_file("[" + replaced(kMinimal, R"("id":"a")", R"("id":"a","colour":"red")") + "]");
  auto listed = reply_json(commands_.call("get_tasks"));
  ASSERT_TRUE(listed) << listed.error();
  json with_key = *listed;
  with_key[0]["colour"] = "red";  // the page sends it back; the reader passes over it
  ASSERT_EQ(save(with_key), ok("null"));
  // A save writes the file anew from Task records, and a record has no place for an unknown key.
  EXPECT_EQ(testing::read_file(tasks_file()).find("colour"), std::string::npos);
  EXPECT_EQ(get_tasks(), ok(kMinimalAnswer));
}

TEST_F(TaskStoreTest, AListThatDoesNotReadIsRefusedBeforeTheFileIsTouched) {
  // Serves as a witness: any write by the refused saves below would change these two characters.
  write_tasks_file("[]");
  json no_created = task_json("1");
  no_created.erase("createdAt");
  // One bad record refuses the whole list, although the first is valid. The message has no line
  // and column, unlike those for the file, since the list arrives as a command argument.
  EXPECT_EQ(save(json::array({task_json("0"), no_created})),
            error("invalid args `tasks` for command `save_tasks`: missing field `createdAt`"));
  json wrong = task_json("1");
  wrong["enabled"] = "true";
  EXPECT_EQ(save(json::array({wrong})),
            error(R"(invalid args `tasks` for command `save_tasks`: invalid type: string "true", expected a boolean)"));
  EXPECT_EQ(shown(reply_json(commands_.call("save_tasks"))),
            error("invalid args `tasks` for command `save_tasks`: command save_tasks missing required key tasks"));
  EXPECT_EQ(testing::read_file(tasks_file()), "[]");
}

TEST_F(TaskStoreTest, AFailedWriteLeavesTheOldFileWhole) {
  namespace seam = base::files_seam;
  struct Case {
    const char* name;
    base::files_seam::Calls calls;
    std::string error;
  };
  // One case for each step of the atomic write. The new text takes the old file's place only with
  // the rename, so a failure up to and including that step must leave the old contents.
  const std::vector<Case> cases = {
      {"write", seam::writes_failing(), "Failed to write tasks file: No space left on device (os error 28)"},
      {"sync", seam::syncs_failing(), "Failed to write tasks file: Input/output error (os error 5)"},
      {"rename", seam::renames_failing(), "Failed to write tasks file: Input/output error (os error 5)"},
  };
  // The old file has to be readable: save_tasks moves an unreadable one aside before it writes,
  // and the name would then be gone after a failed write.
  const std::string old = "[" + std::string(kMinimal) + "]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_tasks_file(old);
    {
      // Has a block of its own, so the calls work again before the folder is inspected and the
      // next case is set up.
      seam::ScopedCalls failing(c.calls);
      auto saved = save_tasks(app_state(), {task_with_id("new")});
      EXPECT_EQ(saved ? "saved" : saved.error(), c.error);
    }
    EXPECT_EQ(testing::read_file(tasks_file()), old);
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(identity_folder())) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<fs::path>{"tasks.json"}) << "no temporary file stays";
  }
}

TEST_F(TaskStoreTest, AFileThatDoesNotReadIsSetAsideByTheNextSave) {
  // A record without createdAt is well-formed JSON, so this covers a file broken by the record
  // rules and not by its syntax.
  const std::string corrupt = "[" + replaced(kMinimal, R"(,"createdAt":"t")", "") + "]";
  write_tasks_file(corrupt);
  testing::LogCapture log({std::string(kTaskLogTarget)});
  // The opening bracket and the 97 characters of the record put the closing brace at column 98.
  EXPECT_EQ(get_tasks(), error("Failed to parse tasks: missing field `createdAt` at line 1 column 98"));
  EXPECT_EQ(testing::read_file(tasks_file()), corrupt);
  EXPECT_TRUE(log.lines().empty()) << "a read logs nothing";

  ASSERT_EQ(save(json::array({task_json("1")})), ok("null"));
  std::vector<fs::path> broken;
  for (const auto& entry : fs::directory_iterator(identity_folder())) {
    // Matched by its beginning, since the rest of the name depends on the time of the save.
    if (entry.path().filename().string().starts_with("tasks.json.broken-")) broken.push_back(entry.path());
  }
  ASSERT_EQ(broken.size(), 1u);
  // The file was moved with its contents intact, so the user's tasks can still be recovered from
  // it.
  EXPECT_EQ(testing::read_file(broken[0]), corrupt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning ")) << log.lines()[0];
  auto listed = reply_json(commands_.call("get_tasks"));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, json::array({task_json("1")}));

  // The file now holds the list just saved and reads well, so this save sets nothing aside and the
  // log stays at one line.
  ASSERT_EQ(save(json::array()), ok("null"));
  EXPECT_EQ(log.lines().size(), 1u) << "a readable file is simply replaced";
}

TEST_F(TaskStoreTest, OverlappingSavesAndReadsSeeWholeLists) {
  constexpr int kThreads = 8;
  std::vector<std::vector<Task>> lists(kThreads);
  std::set<std::string> texts;
  for (int i = 0; i < kThreads; ++i) {
    // List i holds i + 1 tasks whose ids begin with i: list 2 is 2-0, 2-1, 2-2. A shortened list
    // or a mixture of two therefore matches none of the known texts.
    for (int k = 0; k <= i; ++k) lists[i].push_back(task_with_id(std::to_string(i) + "-" + std::to_string(k)));
    texts.insert(tasks_text(lists[i], base::json::Style::Compact));
  }
  std::vector<std::string> failures;
  std::mutex failures_lock;
  {
    // A jthread joins when it is destroyed, so leaving this block waits for every thread, and the
    // failures can then be read without the lock.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop changes it; the rest is shared by
      // reference and outlives the threads.
      threads.emplace_back([&, i] {
        for (int round = 0; round < 25; ++round) {
          auto saved = save_tasks(app_state(), lists[i]);
          // May well return another thread's list, so only membership in the known texts is
          // checked. Each thread saves before it reads, so the file exists by now and an empty
          // list would count as a failure.
          auto read = load_tasks_file(app_state());
          // Taken after both file calls; holding it around them would make the threads take turns
          // and remove the overlap under test.
          std::lock_guard hold(failures_lock);
          if (!saved) failures.push_back(saved.error());
          if (!read) failures.push_back(read.error());
          else if (!texts.contains(tasks_text(*read, base::json::Style::Compact))) failures.push_back("a mixed list");
        }
      });
    }
  }
  // front() is evaluated only when the check fails, that is, when there is an element to show.
  EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST_F(TaskStoreTest, TheStartUpLoadFillsTheTaskListOrWarns) {
  testing::LogCapture log({std::string(kTaskLogTarget)});
  write_tasks_file("[" + std::string(kMinimal) + "," + replaced(kMinimal, R"("id":"a")", R"("id":"b")") + "]");
  load_tasks_at_startup(app_state());
  ASSERT_EQ(app_state().tasks->lock()->size(), 2u);
  EXPECT_EQ(app_state().tasks->lock()->at(1).id, "b");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info Loaded 2 tasks"});

  // Emptied so that the comparison below sees the second load's line alone.
  log.clear();
  write_tasks_file("{}");
  load_tasks_at_startup(app_state());
  // The state's list is replaced only after a successful read, so the two tasks of the first load
  // survive the failure.
  EXPECT_EQ(app_state().tasks->lock()->size(), 2u) << "kept as it was";
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning Failed to load tasks: Failed to parse tasks: invalid type: map, expected a "
                             "sequence at line 1 column 0"});
}

TEST_F(TaskStoreTest, InitialisationLoadsTheStoredTasksInTheBackground) {
  write_tasks_file("[" + std::string(kMinimal) + "]");
  ASSERT_EQ(shown(reply_json(commands_.call("initialize"))), ok("null"));
  // The command has already answered while the load may still be running, so the list is looked at
  // only once the background work is done.
  commands_.wait_idle();
  ASSERT_EQ(app_state().tasks->lock()->size(), 1u);
  EXPECT_EQ(app_state().tasks->lock()->front().id, "a");
}

TEST_F(TaskStoreTest, AFolderThatCannotBeMadeIsTheAnswerOfBothCommands) {
  // Creates only the parent, leaving the last part of the path free for the plain file that blocks
  // it.
  fs::create_directories(identity_folder().parent_path());
  std::ofstream(identity_folder()) << "a file where the folder goes";
  // Both commands look up the path before anything else, so the same failure reaches the page from
  // either, and save does not report it as a failed write.
  const std::string failure = error("Failed to create tasks directory: Not a directory (os error 20)");
  EXPECT_EQ(get_tasks(), failure);
  EXPECT_EQ(save(json::array()), failure);
}

}  // namespace
}  // namespace vorl::app::chat
