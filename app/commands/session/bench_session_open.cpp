// Opening a long session as the window does: session_load, then
// get_agent_messages, and moving back to the last question
// (session_navigate_to), each beside a bare nlohmann::json parse and
// write-out of the same file. The session is 2,000 turns of real size: a
// question, an answer that calls a tool, the tool's result of 5-50 kB of
// source text, and a closing answer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "agent/agent.hpp"
#include "app/app_state.hpp"
#include "app/commands/session/session_commands.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "core/session/bench_session_fixture.hpp"
#include "testing/bench_turns.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace session = vorl::core::session;
using vorl::core::session::bench::prose;
using vorl::core::session::bench::text;

// Writes one long session file, installs an agent and a session manager in the shared app state,
// and times three commands against a bare parse and write-out of that file. The order of the
// measurements matters, because the commands work on that shared state: the session is loaded, its
// messages are read, the session is moved back to its last question, and the messages are read
// again. The smallest reference time of the four measurements serves for all the ratios.
constexpr int kTurns = 2000;

// Source-like lines: braces, quotes, tabs and some non-ASCII, as files read
// by a tool are.
std::string source_text(std::size_t bytes, unsigned seed) {
  static const char* const kLines[] = {
      "#include \"core/session/manager.hpp\"\n",
      "int main(int argc, char** argv) {\n",
      "  if (entry.parent_id) return std::unexpected(\"missing parent\");\n",
      "\tfor (const auto& [id, entry] : tree.entries) out.push_back(&entry);\n",
      "  // Prüfe die Einträge, 测试 each one.\n",
      "}\n",
      "  const std::string path = \"/srv/app/src/main.cpp\";\n",
      "  return {{\"key\", value}, {\"size\", 42}};\n",
  };
  std::string out;
  // Appends whole lines only, so the text may run past the requested size by less than one line.
  while (out.size() < bytes) {
    // A linear congruential step: the same seed gives the same text on each run, and unsigned
    // overflow wraps by definition.
    seed = seed * 1103515245u + 12345u;
    // Takes the higher bits because the low bits of such a generator repeat after very few steps.
    out += kLines[(seed >> 16) % 8];
  }
  return out;
}

session::MessageEntry message_entry(const std::string& id, const std::string& parent, int i,
                                    vorl::agent::AgentMessage message) {
  session::MessageEntry entry;
  entry.id = id;
  // The first entry has no predecessor; its parent_id stays unset instead of holding an empty id.
  if (!parent.empty()) entry.parent_id = parent;
  // The running number is added as milliseconds, so entry times rise in file order.
  entry.timestamp = vorl::base::UtcTime{std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(i)};
  entry.message = std::move(message);
  return entry;
}

// What main needs of the written file: where it lies, and the entry that the navigation goes back
// to.
struct LongSession {
  fs::path path;
  std::string last_question_id;
};

LongSession write_long_session(const fs::path& path) {
  namespace agent = vorl::agent;
  // Closed when this function returns, so the whole file is written out before main asks for its
  // size or a command reads it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  session::SessionHeader header;
  header.id = session::new_uuid_v4();
  header.timestamp = "2024-05-01T12:30:45+00:00";
  header.cwd = "/srv/app";
  out << session::write_session_header_json(header) << '\n';
  LongSession written{path, {}};
  std::string parent;
  int n = 0;
  // Links each message to the one added before it, which makes the session a single chain, and
  // returns the new id so that a caller can remember it.
  const auto add = [&](agent::AgentMessage message) {
    const std::string id = session::new_uuid_v4();
    out << session::write_session_entry_json(message_entry(id, parent, n++, std::move(message))) << '\n';
    parent = id;
    return id;
  };
  for (int turn = 0; turn < kTurns; ++turn) {
    const auto seed = static_cast<unsigned>(turn);
    const auto time = vorl::base::UtcTime{std::chrono::seconds(1'700'000'000) + std::chrono::seconds(turn)};
    // Overwritten on every turn. After the loop it holds the question of the last turn, which has
    // three more entries after it.
    written.last_question_id = add(agent::UserMessageData{{text(prose(200, seed))}, time});
    // The same id goes into the call and into the tool result below, which ties the two together.
    const std::string call_id = "call_" + std::to_string(turn);
    const vorl::llm::ContentBlock call = vorl::llm::ContentBlock::ToolCall{
        call_id, "read", {{"path", "src/file_" + std::to_string(turn) + ".cpp"}}, std::nullopt};
    add(agent::AssistantMessageData{{text(prose(150, seed)), call}, time, "deepseek", "deepseek-chat"});
    // Spreads the sizes over 5,000 to 49,999 bytes in a repeatable way: turn 0 asks for 5,000
    // bytes, turn 1 for 12,919, and turn 6 for 5,000 + 47,514 % 45,000 = 7,514.
    const std::size_t result_bytes = 5'000 + (seed * 7919u) % 45'000;
    add(agent::ToolResultMessageData{call_id, "read", {text(source_text(result_bytes, seed))}, false, time});
    add(agent::AssistantMessageData{{text(prose(600, seed + 1))}, time, "deepseek", "deepseek-chat"});
  }
  return written;
}

// Every line parsed into a value and every value written out again: what
// reading and writing the file's JSON costs at the least.
std::size_t parse_and_write(const fs::path& path) {
  const std::string content = *vorl::base::read_file(path);
  std::string written;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // A last line without a line end runs to the end of the content; start then moves past the
    // size and the loop stops.
    if (end == std::string::npos) end = content.size();
    if (end > start) {
      const nlohmann::json value = nlohmann::json::parse(content.begin() + static_cast<std::ptrdiff_t>(start),
                                                         content.begin() + static_cast<std::ptrdiff_t>(end));
      // Collected in memory, so the reference time includes no writing to disk.
      written += value.dump();
      written += '\n';
    }
    start = end + 1;
  }
  return written.size();
}

// Ends the process on a failed command, so that an early failure is never reported as a fast time.
// Taking the text of the reply is part of each timed command.
std::string command_text(const vorl::app::commands::CommandReply& reply) {
  if (!reply) {
    std::fprintf(stderr, "command failed: %s\n", reply.error().c_str());
    std::exit(1);
  }
  return vorl::app::commands::value_text(*reply);
}

}  // namespace

int main() {
  // Messages below warning level from these three loggers would otherwise add to the measured
  // times.
  for (const char* target : {"vorl_agent_lib::commands::session", "vorl_ai_core::session::manager",
                             "vorl_ai_core::session::messages"})
    vorl::base::log::get(target)->set_level(spdlog::level::warn);
  vorl::testing::FakeHome home;
  const LongSession stored = write_long_session(home.path() / "long.jsonl");
  const auto size = fs::file_size(stored.path);

  // The commands receive no session of their own, only arguments and a handle; the agent and
  // manager are therefore put in place before the first one runs.
  auto& state = vorl::app::app_state();
  *state.agent->lock() = std::make_shared<vorl::agent::Agent>(vorl::agent::default_agent_state());
  session::ManagerOptions options;
  options.sessions_dir = home.path() / "sessions";
  *state.session_manager->lock() = std::shared_ptr<session::SessionManager>(
      std::move(*session::create_session_manager(options)));

  using namespace vorl::app::commands;
  const vorl::app::AppHandle app;
  const nlohmann::json load_args = {{"path", stored.path.string()}};
  const nlohmann::json back_args = {{"entryId", stored.last_question_id}};
  const nlohmann::json none = nlohmann::json::object();
  // Each reading replaces the value, so the size printed at the end comes from the last
  // measurement, after the navigation.
  std::size_t reply_bytes = 0;
  const auto load = [&] { command_text(session_load_command({"session_load", load_args, app})); };
  const auto messages = [&] {
    reply_bytes = command_text(get_agent_messages_command({"get_agent_messages", none, app})).size();
  };
  const auto back = [&] { command_text(session_navigate_to_command({"session_navigate_to", back_args, app})); };
  std::size_t bare_bytes = 0;
  const auto bare = [&] { bare_bytes = parse_and_write(stored.path); };

  const auto opened = vorl::testing::best_in_turns(load, bare, &vorl::testing::nothing_to_prepare, 3);
  // Relies on the measurement before it, which has left the session loaded.
  const auto read = vorl::testing::best_in_turns(messages, bare, &vorl::testing::nothing_to_prepare, 3);
  // Here load is the preparation step: a navigation changes the shared session, so a repeated run
  // needs it loaded afresh to move back from the end again.
  const auto navigated = vorl::testing::best_in_turns(back, bare, load, 3);
  const auto read_back = vorl::testing::best_in_turns(messages, bare, &vorl::testing::nothing_to_prepare, 3);
  // The bare pass does the same work in all four measurements, so its smallest time is the one
  // least disturbed by other load.
  const double reference = std::min({opened.reference, read.reference, navigated.reference, read_back.reference});

  std::printf("session_file_size: %.1f MB\n", static_cast<double>(size) / 1e6);
  std::printf("session_turns: %d\n", kTurns);
  std::printf("agent_messages_reply: %.1f MB\n", static_cast<double>(reply_bytes) / 1e6);
  std::printf("bare_parse_and_write: %.3f s (%.1f MB written)\n", reference, static_cast<double>(bare_bytes) / 1e6);
  std::printf("session_load: %.3f s\n", opened.ours);
  std::printf("get_agent_messages: %.3f s\n", read.ours);
  std::printf("session_navigate_to_last_question: %.3f s\n", navigated.ours);
  std::printf("get_agent_messages_after_navigation: %.3f s\n", read_back.ours);
  std::printf("ratio session_load: %.3f\n", opened.ours / reference);
  std::printf("ratio get_agent_messages: %.3f\n", read.ours / reference);
  std::printf("ratio session_navigate_to: %.3f\n", navigated.ours / reference);
  // A sum of two best times measured separately, not one timed sequence; the same holds for the
  // next figure.
  std::printf("open_and_read: %.3f s\n", opened.ours + read.ours);
  std::printf("navigate_and_read: %.3f s\n", navigated.ours + read_back.ours);
  return 0;
}
