// The session commands end to end: through the dispatcher with the program's
// table, a real session manager and agent under a fake home, and a fake
// server as the summary model.
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/commands/session/session_fixture_for_tests.hpp"
#include "app/commands/session/ui_messages.hpp"
#include "base/files_seam_for_tests.hpp"
#include "core/config/memory.hpp"
#include "core/session/jsonl_files.hpp"
#include "core/session/manager.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::ChatBackend;

// Each test gets its own backend, so sessions, events and queued model replies never pass from one
// test to the next. Most tests store a session file, load it through the dispatcher, then compare
// up to three views of it: the file, the manager's tree and the agent's messages.
class SessionCommands : public ::testing::Test {
 protected:
  // A run that is still active makes the session commands answer "Agent is busy", so no test body
  // starts before the backend is idle.
  SessionCommands() { EXPECT_TRUE(backend_.wait_until_idle()); }

  CommandReply call(const std::string& name, json args = json::object()) {
    return backend_.commands().call(name, std::move(args));
  }
  // Folds both outcomes into one string, so a single comparison covers them: an error gets the
  // prefix "error: ", a JSON string loses its quotes, and any other JSON is dumped, so null reads
  // "null".
  std::string text(const std::string& name, json args = json::object()) {
    auto reply = testing::reply_json(call(name, std::move(args)));
    if (!reply) return "error: " + reply.error();
    return reply->is_string() ? reply->get<std::string>() : reply->dump();
  }
  // The stored two-branch session, opened.
  fs::path load_two_branches() {
    // The stored tree has nine entries. The path s, u1, a1 splits at a1 into the side branch x1,
    // x2 and the current branch u2, a2, u3, a3. The path is returned so that a test can read the
    // file again after a command.
    const fs::path path = testing::store_session("--stored--/two.jsonl", testing::two_branches());
    EXPECT_EQ(text("session_load", {{"path", path.string()}}), "Loaded session from: " + path.string());
    return path;
  }
  static std::shared_ptr<core::session::SessionManager> manager() { return ChatBackend::manager(); }
  // Empty when the session has no leaf, so comparing it with an id also fails in that case.
  static std::optional<std::string> leaf() { return manager()->current_session_info().current_leaf_id; }

  // Such a small tail to keep makes even the short stored session long enough to compact: of its
  // current branch only u3 and a3 stay beside the summary.
  ChatBackend backend_{{.keep_recent_tokens = 10}};
};

TEST_F(SessionCommands, TreeViewAndNavigation) {
  load_two_branches();
  EXPECT_TRUE(testing::every_call_answered(testing::agent_messages())) << "a load hands over a sound list";

  auto tree_text = testing::reply_text(call("session_get_tree"));
  ASSERT_TRUE(tree_text);
  // Parsed into ordered_json because plain json would sort the keys, and the next check is about
  // which key was written first.
  const ordered_json tree = ordered_json::parse(*tree_text);
  EXPECT_EQ(tree.begin().key(), "root_id");
  EXPECT_EQ(tree["root_id"], "s");
  EXPECT_EQ(tree["current_leaf_id"], "a3");
  const ordered_json& nodes = tree["nodes"];
  ASSERT_EQ(nodes.size(), 9U);
  std::vector<std::string> order;
  for (const auto& node : nodes) order.push_back(node["id"]);
  // The list is flat and holds both branches: x1 and x2 appear although the current leaf a3 is not
  // below them.
  EXPECT_EQ(order, (std::vector<std::string>{"s", "u1", "a1", "x1", "x2", "u2", "a2", "u3", "a3"}));
  EXPECT_TRUE(nodes[0]["parent_id"].is_null());
  EXPECT_EQ(nodes[0]["entry_type"], "other");
  EXPECT_EQ(nodes[1]["entry_type"], "user");
  // This preview is 50 characters long but 52 bytes in UTF-8, since è and é take two bytes each. A
  // cut at 50 bytes would end it two letters earlier.
  EXPECT_EQ(nodes[1]["preview"], "Première question, assez longue pour dépasser cinq");
  // A whole second is written without fraction digits, and the offset as "+00:00", not "Z".
  EXPECT_EQ(nodes[1]["timestamp"], "2023-11-14T22:13:30+00:00");
  EXPECT_EQ(nodes[2]["entry_type"], "assistant");
  EXPECT_EQ(nodes[2]["children"], ordered_json::array({"x1", "u2"}));

  // Navigating to a user entry moves the leaf to its parent: u3 hangs below a2, so a2 becomes the
  // leaf and u3 itself is not among the agent's messages. The reply still names the entry that was
  // asked for.
  const std::string navigated = text("session_navigate_to", {{"entryId", "u3"}});
  EXPECT_EQ(navigated, fmt::format("Navigated to u3, {} messages loaded", testing::agent_messages().size()));
  EXPECT_EQ(leaf(), "a2");
  const auto held = testing::agent_messages();
  EXPECT_EQ(held, *manager()->get_messages_to_leaf("a2"));
  EXPECT_EQ(testing::text_of(held.back()), testing::ten_tokens("answer two"));
  auto rows = testing::reply_json(call("get_agent_messages"));
  ASSERT_TRUE(rows);
  // The expected number of rows comes from ui_messages and not from held.size(), because the view
  // is built from the messages and need not match them one to one.
  ASSERT_EQ(rows->size(), ui_messages(held).count);
  EXPECT_EQ(rows->back()["content"], testing::ten_tokens("answer two"));

  // An unknown id must fail before anything moves: the leaf stays at a2, where the navigation
  // above left it, and the agent keeps the same list.
  EXPECT_EQ(text("session_navigate_to", {{"entryId", "nope"}}), "error: Session error: Entry nope not found");
  EXPECT_EQ(leaf(), "a2");
  EXPECT_EQ(testing::agent_messages(), held);
}

TEST_F(SessionCommands, NavigationWithSummaryKeepsBothBranchesOnDisk) {
  const fs::path path = load_two_branches();
  backend_.enqueue_summary("They asked two more questions.");
  auto reply = testing::reply_text(call("session_navigate_with_summary", {{"entryId", "x1"}}));
  // Compared as raw text, so the order of the keys is checked along with their values.
  EXPECT_EQ(reply, R"({"navigated_to":"x1","summary":"They asked two more questions.","summary_generated":true})");

  const auto held = testing::agent_messages();
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(testing::text_of(held.back()), "[Branch Summary]\nThey asked two more questions.");
  EXPECT_TRUE(testing::every_call_answered(held));
  const auto ids = testing::entry_ids(path);
  for (const char* id : {"x1", "x2", "u2", "a2", "u3", "a3"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  // Nine stored entries and one new summary entry make ten. Navigation only appends, so the branch
  // that was left can still be reached.
  EXPECT_EQ(ids.size(), 10U) << "both branches and the summary";

  // A reload of the file gives the agent the very same list.
  EXPECT_EQ(text("session_load", {{"path", path.string()}}), "Loaded session from: " + path.string());
  EXPECT_EQ(testing::agent_messages(), held);
}

TEST_F(SessionCommands, AFailedBranchSummaryStillNavigates) {
  load_two_branches();
  // The summary request gets a server error. The command treats the summary as optional: it
  // reports null and false in the reply, not an error, and moves the leaf just as plain navigation
  // to u3 does.
  backend_.server().enqueue(testing::Reply::text(500, "boom"));
  EXPECT_EQ(testing::reply_text(call("session_navigate_with_summary", {{"entryId", "u3"}})),
            R"({"navigated_to":"u3","summary":null,"summary_generated":false})");
  EXPECT_EQ(leaf(), "a2");
  EXPECT_EQ(testing::agent_messages(), *manager()->get_messages_to_leaf("a2"));
}

TEST_F(SessionCommands, CompactionSavesMemoryThenReports) {
  const fs::path path = load_two_branches();
  // The line "---" divides the model's reply: the text before it replaces the old messages, the
  // text after it goes to the memory file.
  backend_.enqueue_summary("They talked.\n---\n## Facts\n- likes green tea");
  const std::string reply = text("session_compact");
  EXPECT_TRUE(reply.starts_with("Compacted: ")) << reply;

  // Other events may be recorded in between, so only these two names are kept before their order
  // is compared.
  std::vector<std::string> order;
  for (const auto& record : backend_.host().records())
    if (record.name == "memory_saved" || record.name == "compact_complete") order.push_back(record.name);
  EXPECT_EQ(order, (std::vector<std::string>{"memory_saved", "compact_complete"}));
  const json done = backend_.host().events("compact_complete").at(0);
  EXPECT_EQ(done.dump().find("{\"entries_removed\":"), 0U) << done.dump();
  // The expected reply is built from the numbers in the event, so the text and the event cannot
  // drift apart unnoticed.
  EXPECT_EQ(reply, fmt::format("Compacted: {} entries removed, {} tokens saved ({} -> {})",
                               done["entries_removed"].get<std::uint64_t>(), done["tokens_saved"].get<std::uint64_t>(),
                               done["tokens_before"].get<std::uint64_t>(), done["tokens_after"].get<std::uint64_t>()));
  EXPECT_EQ(backend_.host().events("memory_saved").at(0), (json{{"message", "记忆已保存"}}));
  EXPECT_NE(testing::read_file(core::config::memory_file_path()).find("- likes green tea"), std::string::npos);
  const auto held = testing::agent_messages();
  ASSERT_FALSE(held.empty());
  EXPECT_TRUE(testing::text_of(held.front()).starts_with("[Context Compacted - ")) << "the summary comes first";
  // The summary message must end with the first part of the reply. If the split failed, the memory
  // text would follow it here.
  EXPECT_TRUE(testing::text_of(held.front()).ends_with("\nThey talked."));
  // Compaction shortens only the current path. An entry off that path, such as x2, must still be
  // in the rewritten file.
  const auto ids = testing::entry_ids(path);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "x2"), ids.end()) << "the side branch survives the rewrite";
}

TEST_F(SessionCommands, AfterCompactionTheAgentGoesOnAsAfterALoadOfTheFile) {
  // The leaf is a branch summary, so it is among the kept entries.
  auto entries = testing::two_branches();
  // Hangs b below a3 as the last entry, which makes it the leaf when the file is loaded.
  entries.push_back(testing::branch_summary_entry("b", "a3", "They tried the left way.", 65));
  const fs::path path = testing::store_session("--stored--/summarised.jsonl", entries);
  ASSERT_EQ(text("session_load", {{"path", path.string()}}), "Loaded session from: " + path.string());
  backend_.enqueue_summary("They talked.");
  ASSERT_TRUE(text("session_compact").starts_with("Compacted: "));
  // The copy has to be taken before the next turn, because that turn adds its own lines to the
  // original. The copy keeps the file exactly as compaction left it.
  const fs::path copy = path.parent_path() / "copy.jsonl";
  fs::copy_file(path, copy);

  const testing::NextTurn compacted = testing::run_next_turn(backend_, "next");
  std::vector<std::string> texts;
  for (const auto& message : compacted.messages) texts.push_back(testing::text_of(message));
  // The list does not include the "next" message itself, so four texts are the whole context that
  // compaction handed to the agent.
  ASSERT_EQ(texts.size(), 4U) << "the summary, u3, a3 and the branch summary";
  EXPECT_TRUE(texts[0].ends_with("\nThey talked.")) << texts[0];
  EXPECT_EQ(texts[3], "[Branch Summary]\nThey tried the left way.");
  ASSERT_EQ(text("session_load", {{"path", copy.string()}}), "Loaded session from: " + copy.string());
  const testing::NextTurn loaded = testing::run_next_turn(backend_, "next");
  EXPECT_EQ(compacted.messages, loaded.messages);
  EXPECT_EQ(compacted.rows, loaded.rows);
  // Two empty requests would also compare equal, so this makes sure that the comparison below has
  // something to compare.
  EXPECT_FALSE(compacted.request.empty());
  EXPECT_EQ(compacted.request, loaded.request);
}

TEST_F(SessionCommands, CompactionTakesAReplyInTheSummaryPromptsLayout) {
  load_two_branches();
  backend_.enqueue_summary(
      "## PART 1: Context Summary (for replacing old messages in context)\nThey talked.\n\n---\n\n"
      "## PART 2: Long-term Memory (for storing in MEMORY.md)\n### User Preferences\n- likes green tea\n");
  const std::string reply = text("session_compact");
  EXPECT_TRUE(reply.starts_with("Compacted: ")) << reply;
  const std::string summary = testing::text_of(testing::agent_messages().at(0));
  // Checking both ends shows that the "PART 1" heading and the blank lines around the text are
  // gone, with the summary directly after the header line.
  EXPECT_TRUE(summary.starts_with("[Context Compacted - ") && summary.ends_with(" tokens before]\nThey talked."))
      << summary;
  const std::string memory = testing::read_file(core::config::memory_file_path());
  EXPECT_NE(memory.find("### User Preferences\n- likes green tea"), std::string::npos) << memory;
  // Only the "PART" headings of the layout are dropped. The "### User Preferences" heading belongs
  // to the memory and is kept, as checked above.
  EXPECT_EQ(memory.find("PART"), std::string::npos) << memory;
}

TEST_F(SessionCommands, ACompactionThatGrowsTheContextSavesNothing) {
  load_two_branches();
  // A summary of 8000 characters is far larger than the few short messages it replaces, so the
  // context grows.
  backend_.enqueue_summary(std::string(8000, 's'));
  const std::string reply = text("session_compact");
  const json done = backend_.host().events("compact_complete").at(0);
  EXPECT_GT(done["tokens_after"].get<std::uint64_t>(), done["tokens_before"].get<std::uint64_t>());
  // The counts are unsigned, so a plain before minus after would wrap to a huge number here. The
  // saving has to stop at zero.
  EXPECT_EQ(done["tokens_saved"], 0);
  EXPECT_TRUE(reply.contains(" entries removed, 0 tokens saved (")) << reply;
  EXPECT_TRUE(backend_.host().events("memory_saved").empty()) << "a summary without memory merges nothing";
}

TEST_F(SessionCommands, CompactionThatCannotRunChangesNothing) {
  const fs::path short_path =
      testing::store_session("--stored--/short.jsonl", {testing::start_entry(), testing::user_entry("u1", "s", 1)});
  ASSERT_EQ(text("session_load", {{"path", short_path.string()}}), "Loaded session from: " + short_path.string());
  // Having too little to compact is a normal reply and not an error, and no compact_complete event
  // goes out.
  EXPECT_EQ(text("session_compact"), "No compaction needed");
  EXPECT_TRUE(backend_.host().events("compact_complete").empty());

  const fs::path path = load_two_branches();
  // Whole file contents are compared later, so even a rewrite that kept the same entries but
  // changed a byte would be noticed.
  const std::string bytes = testing::read_file(path);
  const auto held = testing::agent_messages();
  backend_.server().enqueue(testing::Reply::text(500, "boom"));
  const std::string reply = text("session_compact");
  EXPECT_TRUE(reply.starts_with("error: ")) << reply;
  EXPECT_EQ(testing::read_file(path), bytes);
  EXPECT_EQ(testing::agent_messages(), held);
  EXPECT_TRUE(backend_.host().events("compact_complete").empty());
}

TEST_F(SessionCommands, ACompactionWhoseFileRewriteFailsChangesNothing) {
  const fs::path path = load_two_branches();
  const auto ids = testing::entry_ids(path);
  const auto tree = testing::reply_text(call("session_get_tree"));
  const auto held = testing::agent_messages();
  backend_.enqueue_summary("They talked.");
  {
    // Renames fail only inside this block. The seam is restored at its end, so the turn further
    // down writes under normal conditions.
    base::files_seam::ScopedCalls scoped(base::files_seam::renames_failing());
    const std::string reply = text("session_compact");
    EXPECT_TRUE(reply.starts_with("error: IO error: ")) << reply;
  }
  EXPECT_EQ(testing::reply_text(call("session_get_tree")), tree);
  EXPECT_EQ(testing::agent_messages(), held);
  EXPECT_TRUE(backend_.host().events("compact_complete").empty());

  // The next turn adds its two lines; every old one stays.
  backend_.enqueue({.text = {"fine"}});
  ASSERT_EQ(testing::reply_json(call("send_gui_message", {{"message", "next"}})), json());
  ASSERT_TRUE(backend_.wait_until_idle());
  auto after = testing::entry_ids(path);
  // The two new lines are the user's message and the answer. Had the failed compaction changed
  // what the manager holds, old entries would be missing or rewritten here.
  ASSERT_EQ(after.size(), ids.size() + 2);
  // Cuts off the two new ids, so that the old ones are compared in their order too.
  after.resize(ids.size());
  EXPECT_EQ(after, ids);
}

TEST_F(SessionCommands, ForksChainAndCopyThePath) {
  load_two_branches();
  const fs::path first = text("session_fork");
  auto header = core::session::read_session_header(first);
  ASSERT_TRUE(header && *header) << first;
  // The link to the parent is the session id from the old file's header, not its path.
  EXPECT_EQ((*header)->parent_session, "stored-session");
  EXPECT_FALSE(first.filename().string().contains((*header)->id.substr(0, 8)));
  // Only the path to the leaf is copied: of the nine stored entries x1 and x2 are left out, which
  // leaves seven.
  EXPECT_EQ(testing::entry_ids(first), (std::vector<std::string>{"s", "u1", "a1", "u2", "a2", "u3", "a3"}));
  EXPECT_NE(text("session_get_tree").find("\"x1\""), std::string::npos) << "the side branch stays in the tree view";

  const fs::path second = text("session_fork");
  // The second fork names the first one as its parent, which shows that a fork also becomes the
  // current session.
  EXPECT_EQ((*core::session::read_session_header(second))->parent_session, (*header)->id);
}

TEST_F(SessionCommands, ForkAtACompactedPathHandsOverTheSummary) {
  const fs::path path = testing::store_session(
      "--stored--/compacted.jsonl",
      {testing::start_entry(), testing::compaction_entry("c", "s", "Earlier talk", 1234, 5),
       testing::user_entry("u2", "c", 30), testing::assistant_entry("a2", "u2", 40),
       testing::user_entry("u3", "a2", 50), testing::assistant_entry("a3", "u3", 60)});
  ASSERT_EQ(text("session_load", {{"path", path.string()}}), "Loaded session from: " + path.string());
  const fs::path forked = text("session_fork_at", {{"entryId", "u3"}});
  // Forking at a user entry ends the copy at its parent, as navigation does: u3 hangs below a2, so
  // a2 is the last entry copied.
  EXPECT_EQ(testing::entry_ids(forked), (std::vector<std::string>{"s", "c", "u2", "a2"}));
  EXPECT_EQ(leaf(), "a2");
  const auto held = testing::agent_messages();
  // Four entries give three messages, namely the summary, u2 and a2, since the start entry s
  // carries none.
  ASSERT_EQ(held.size(), 3U);
  EXPECT_EQ(testing::text_of(held[0]), "[Context Compacted - 1234 tokens before]\nEarlier talk");
}

TEST_F(SessionCommands, AFailedForkAtChangesNothing) {
  load_two_branches();
  const std::string tree = text("session_get_tree");
  const auto held = testing::agent_messages();
  const auto file = manager()->session_file();
  // A file where the fork's folder should be: no new session file can be made.
  const fs::path folder = core::config::sessions_dir() / core::session::session_folder_key(
                                                             core::session::current_folder_text());
  // The folder may already exist, and a file cannot take its name until it is gone. The parent is
  // created next because ofstream makes no folders. The temporary stream closes at the end of its
  // statement, so the file is in place before the fork.
  fs::remove_all(folder);
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(folder) << "in the way";

  const std::string reply = text("session_fork_at", {{"entryId", "u3"}});
  EXPECT_TRUE(reply.starts_with("error: IO error: ")) << reply;
  EXPECT_EQ(text("session_get_tree"), tree);
  EXPECT_EQ(testing::agent_messages(), held);
  // The manager must still point at the old file, or the next turn would be written to a session
  // that was never created.
  EXPECT_EQ(manager()->session_file(), file);
  fs::remove(folder);
}

TEST_F(SessionCommands, SessionTextsStayOneFileNameComponent) {
  for (const char* label : {"../x", "a/b", "", "."}) {
    // The odd id is set on the manager directly. The lock is a temporary that ends with this
    // statement, so the field is free again when the command below runs.
    ASSERT_TRUE((*app_state().session_manager->lock())->new_session(std::string(label)));
    EXPECT_EQ(text("session_save"), (core::config::sessions_dir() / "unnamed" / "session.json").string()) << label;
  }
  EXPECT_EQ(testing::read_file(core::config::sessions_dir() / "unnamed" / "session.json").front(), '[');

  const fs::path path = testing::store_session("--stored--/odd.jsonl", testing::two_branches(), "../../etc");
  ASSERT_EQ(text("session_load", {{"path", path.string()}}), "Loaded session from: " + path.string());
  const fs::path page = text("export_session");
  EXPECT_EQ(page.parent_path(), core::config::export_dir());
  // The name uses the first eight characters of the id with unsafe ones replaced: "../../etc" is
  // cut to "../../et", and its six dots and slashes become underscores, giving "______et" after
  // "session_".
  EXPECT_TRUE(page.filename().string().starts_with("session_______et_")) << page;
  EXPECT_TRUE(fs::is_regular_file(page));
}

TEST_F(SessionCommands, BranchChangesWaitForNoRun) {
  const fs::path path = load_two_branches();
  // The pause keeps the run active while the nine commands below are tried. It has to outlast them
  // and the comparisons that follow, or a command could find the chat free.
  backend_.enqueue_stalled({.text = {"Hello", " world"}}, std::chrono::milliseconds(1500));
  auto run = backend_.commands().start("send_gui_message", {{"message", "during"}});
  // Waiting for the first piece of the answer makes sure that the run has really begun before the
  // state is recorded.
  ASSERT_TRUE(backend_.wait_for_events("message_update"));
  const std::string bytes = testing::read_file(path);
  const auto tree = manager()->current_session_info();
  const auto held = testing::agent_messages();

  const std::vector<std::pair<const char*, json>> calls = {
      {"session_new", json::object()},
      {"session_new_with_options", {{"options", {{"tools", json::array()}, {"skills", json::array()}, {"load_memory", false}}}}},
      {"session_resume", json::object()},
      {"session_load", {{"path", path.string()}}},
      {"session_fork", json::object()},
      {"session_fork_at", {{"entryId", "u3"}}},
      {"session_navigate_to", {{"entryId", "u3"}}},
      {"session_navigate_with_summary", {{"entryId", "u3"}}},
      {"session_compact", json::object()},
  };
  // The arguments are valid for each command, so the refusal can only come from the active run.
  for (const auto& [name, args] : calls) EXPECT_EQ(text(name, args), "error: Agent is busy") << name;
  EXPECT_EQ(testing::read_file(path), bytes);
  EXPECT_EQ(manager()->current_session_info(), tree);
  EXPECT_EQ(manager()->session_file()->path, path);
  EXPECT_EQ(testing::agent_messages(), held);
  EXPECT_TRUE(testing::reply_json(call("session_get_tree"))) << "reading never waits for the run";

  EXPECT_EQ(testing::reply_json(run.get()), json());
  // A run counts as active until its end-of-run work is done, so the saved messages are read only
  // once the backend is idle.
  ASSERT_TRUE(backend_.wait_until_idle());
  const auto saved = ChatBackend::saved_messages();
  ASSERT_GE(saved.size(), 2U);
  EXPECT_EQ(testing::text_of(saved[saved.size() - 2]), "during");
  EXPECT_EQ(testing::text_of(saved.back()), "Hello world");
  // The same call that was refused during the run now succeeds. Only the start of the reply is
  // compared, as the message count does not matter here.
  EXPECT_EQ(text("session_navigate_to", {{"entryId", "u3"}}).rfind("Navigated to u3, ", 0), 0U);
}

TEST_F(SessionCommands, RunsNeverLandInAnotherSession) {
  constexpr int kRuns = 8;
  // Replies are handed out in the order they are queued and the sender is a single thread, so
  // message "m3" gets "answer 3".
  for (int i = 0; i < kRuns; ++i) backend_.enqueue({.text = {"answer " + std::to_string(i)}});
  std::thread sender([&] {
    for (int i = 0; i < kRuns; ++i) {
      auto sent = call("send_gui_message", {{"message", "m" + std::to_string(i)}});
      // A send must succeed even if a command holds the chat at that moment; the run has to start
      // later, not be refused.
      EXPECT_TRUE(sent) << (sent ? "" : sent.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // idle gaps for the commands
    }
  });
  for (int i = 0; i < 40; ++i) {
    (void)call(i % 2 == 0 ? "session_new" : "session_fork");
    // The reply is dropped on purpose: each command may succeed or be refused as busy, depending
    // on where the run stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  sender.join();
  ASSERT_TRUE(backend_.wait_until_idle(std::chrono::seconds(60)));
  std::map<std::string, std::string> file_of;  // text → the file holding it
  std::vector<fs::path> files;
  core::session::collect_jsonl_files(core::config::sessions_dir(), files);
  for (const fs::path& file : files) {
    const auto contents = core::session::read_session_file(file);
    ASSERT_TRUE(contents);
    for (const auto& entry : contents->entries) {
      if (const auto* message = entry.get_if<core::session::MessageEntry>()) {
        // A fork copies a path: the copy's first file is the one kept.
        file_of.try_emplace(testing::text_of(core::session::agent_message_to_llm(message->message)), file.string());
      }
    }
  }
  for (int i = 0; i < kRuns; ++i) {
    const std::string n = std::to_string(i);
    // Without this check a lost pair would pass, since operator[] gives an empty string for both
    // missing texts.
    ASSERT_TRUE(file_of.contains("m" + n)) << n;
    // Question and answer must be in the same file. A session switched in the middle of a run
    // would put the answer elsewhere.
    EXPECT_EQ(file_of["m" + n], file_of["answer " + n]) << n;
  }
}

}  // namespace
}  // namespace vorl::app::commands
