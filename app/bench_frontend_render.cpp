// The page's rendering under load, in the real window and web view with the
// real bridge: a 1 MB Markdown answer streamed as 50,000 message_update
// events, and a redraw of a 2,000-row session from get_agent_messages. Beside
// each, the same payloads under another event name appended as plain text by
// a listener the bench adds: the least any view of them costs. What a view
// costs above that, a user feels as lag while an answer streams or a session
// opens. Last, each pathological Markdown input of the front-end tests'
// table streamed as an answer against plain text of the same length
// (bench_pathological_markdown_for_tests.hpp). Without a display the bench
// runs itself again under xvfb-run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state_for_tests.hpp"
#include "app/bench_pathological_markdown_for_tests.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "base/log.hpp"
#include "base/task_runner.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using vorl::app::platform::MainWindow;

constexpr std::size_t kReplyBytes = 1024 * 1024;
constexpr std::size_t kDeltas = 50'000;
constexpr std::size_t kDeltasPerStep = 500;  // what the bridge hands the page between two looks
constexpr std::size_t kRows = 2'000;
constexpr int kRounds = 2;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A Markdown answer of `bytes` bytes: headings, paragraphs with inline
// marks and links, lists, fenced code, tables, some Chinese.
std::string markdown_reply(std::size_t bytes) {
  std::string text;
  for (int part = 1; text.size() < bytes; ++part) {
    const std::string n = std::to_string(part);
    text += "## Part " + n + "\n\n";
    text += "The build of step " + n + " reads the **configuration**, checks `settings.json` and writes its "
            "report to the [log](https://example.com/log/" + n + "). It keeps what the user changed and "
            "drops only what was generated; a second run finds nothing to do and says so.\n\n";
    text += "- first, the inputs are read\n- then each one is checked against the *schema*\n"
            "- last, the results are written in one go\n\n";
    text += "```cpp\nint step_" + n + "(const Config& config) {\n  auto inputs = read(config);\n"
            "  if (!inputs) return 1;\n  return write(check(*inputs));\n}\n```\n\n";
    text += "| name | size | state |\n|---|---:|---|\n| input | " + n + " KB | read |\n| output | " + n +
            " KB | written |\n\n";
    text += "这一步读取配置，检查设置文件，并把报告写入日志。\n\n";
  }
  return text;
}

// `text` cut into `count` pieces of about equal size, never inside a
// character. Piece i ends where the i-th share of the whole does, so the
// remainder of the division is spread over all of them rather than left to
// the last one.
std::vector<std::string> pieces(const std::string& text, std::size_t count) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t i = 1; i <= count && at < text.size(); ++i) {
    std::size_t end = std::max(at, text.size() * i / count);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    if (end == at) continue;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A session's chat rows as get_agent_messages gives them: a question, a
// Markdown answer calling a tool, the call and its result, over and over.
json session_rows(std::size_t count) {
  json rows = json::array();
  const std::string answer = markdown_reply(900);
  for (std::size_t i = 0; rows.size() < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string call = "call_" + n;
    auto row = [&](const char* type, std::string content) {
      return json{{"id", "e" + std::to_string(rows.size())}, {"type", type}, {"content", std::move(content)},
                  {"timestamp", "2026-12-01T10:00:00Z"}, {"tool_call_id", nullptr}, {"tool_name", nullptr},
                  {"tool_args", nullptr}, {"tool_result", nullptr}, {"is_error", nullptr}};
    };
    rows.push_back(row("user", "Question " + n + ": what does the build of this step write, and where?"));
    rows.push_back(row("assistant", answer));
    json call_row = row("tool_call", "");
    call_row["tool_call_id"] = call;
    call_row["tool_name"] = "read";
    call_row["tool_args"] = {{"path", "/home/user/project/step_" + n + ".log"}};
    rows.push_back(call_row);
    json result = row("tool_result", std::string(400, 'r') + " line " + n);
    result["tool_call_id"] = call;
    result["tool_name"] = "read";
    result["is_error"] = false;
    rows.push_back(result);
  }
  return rows;
}

class Bench {
 public:
  explicit Bench(MainWindow& window) : window_(window) {}

  std::string page(const std::string& body) const {
    return vorl::testing::run_in_page(window_.view(), body, nullptr, std::chrono::minutes(5));
  }

  // Counts the events of both names as they arrive, and adds the plain-text
  // view: text nodes in the conversation's scroll area, kept at its end once
  // per frame as the page's own view is.
  void install() const {
    page(R"(
      window.__bench = {seen: 0, script: 0};
      const messages = document.getElementById('messages');
      // Time in the event listeners and in frame callbacks: the page's script.
      let began = 0;
      window.addEventListener('vorl:events', () => { began = performance.now(); }, true);
      window.addEventListener('vorl:events', () => { window.__bench.script += performance.now() - began; });
      const frame = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) => frame((time) => {
        const start = performance.now();
        callback(time);
        window.__bench.script += performance.now() - start;
      });
      window.__vorl.listen('message_update', () => { window.__bench.seen++; });
      let plain = null, text = null, scheduled = false;
      const paragraph = () => {
        const block = document.createElement('p');
        text = document.createTextNode('');
        block.append(text);
        plain.append(block);
      };
      window.__vorl.listen('bench_text', (event) => {
        window.__bench.seen++;
        if (!plain?.isConnected) {
          plain = document.createElement('div');
          plain.className = 'message assistant bench-plain';
          plain.style.whiteSpace = 'pre-wrap';
          messages.append(plain);
          paragraph();
        }
        // A paragraph per blank line, as any view of a long text lays it out.
        const parts = event.payload.content.split('\n\n');
        text.appendData(parts[0]);
        for (const part of parts.slice(1)) {
          paragraph();
          text.appendData(part);
        }
        if (!scheduled) {
          scheduled = true;
          requestAnimationFrame(() => { scheduled = false; messages.scrollTop = messages.scrollHeight; });
        }
      });
      window.__vorl.listen('bench_rows', (event) => {
        const rows = document.createElement('div');
        for (const row of event.payload.rows) {
          const element = document.createElement('div');
          element.className = 'message';
          element.style.whiteSpace = 'pre-wrap';
          element.textContent = row.content || JSON.stringify(row.tool_args);
          rows.append(element);
        }
        messages.append(rows);
        messages.scrollTop = messages.scrollHeight;
        window.__bench.seen++;
      });
      return 0;)");
  }

  // Empties the conversation between runs, so that each starts alike.
  void reset() const {
    page("window.__bench.seen = 0; window.__bench.script = 0;"
         "for (const e of [...document.getElementById('messages').children]) e.remove(); return 0;");
  }
  double script_ms() const { return std::stod(page("return window.__bench.script;")); }

  // Until `count` events arrived and the frame after them was painted.
  void settle(std::size_t count) const {
    page("while (window.__bench.seen < " + std::to_string(count) +
         ") await new Promise((r) => requestAnimationFrame(r));"
         "await new Promise((r) => requestAnimationFrame(r));"
         "await new Promise((r) => requestAnimationFrame(r)); return 0;");
  }

  // Milliseconds per step of kDeltasPerStep deltas under `event`.
  std::vector<double> stream(const std::vector<std::string>& deltas, const std::string& event) const {
    reset();
    if (event == "message_update") window_.emit("message_start", json::object());
    std::vector<double> steps;
    for (std::size_t done = 0; done < deltas.size(); done += kDeltasPerStep) {
      const auto start = Clock::now();
      const std::size_t end = std::min(deltas.size(), done + kDeltasPerStep);
      for (std::size_t i = done; i < end; ++i) window_.emit(event, json{{"content", deltas[i]}});
      settle(end);
      steps.push_back(ms_since(start));
    }
    if (event == "message_update") {
      window_.emit("message_end", json::object());
      window_.emit("agent_ready", json{{"message", "Ready for input"}});
      settle(deltas.size());
    }
    return steps;
  }

  // Milliseconds until the plain rows are painted.
  double plain_rows(const json& rows) const {
    reset();
    const auto start = Clock::now();
    window_.emit("bench_rows", json{{"rows", rows}});
    settle(1);
    return ms_since(start);
  }

  struct Redraw {
    double first_screen = 0;  // ms until the frame showing the last turn was painted
    double whole = 0;         // ms until every row was in the view and painted
    double rendered = 0;      // ms until every answer's Markdown was rendered too
  };

  // From "Resume last session" in the menu, as the page times it.
  Redraw redraw(std::size_t rows) const {
    reset();
    const json times = json::parse(page(R"(
      const start = performance.now();
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      document.getElementById('menu-button').click();
      const item = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.includes('Resume last session'));
      item.click();
      const messages = document.getElementById('messages');
      const users = () => messages.querySelectorAll('.message.user').length;
      while (users() === 0) await frame();
      await frame();
      const first = performance.now() - start;
      while (users() < )" + std::to_string(rows / 4) + R"() await frame();
      await frame();
      const whole = performance.now() - start;
      while (messages.querySelector('.markdown.pending')) await frame();
      return {first, whole, rendered: performance.now() - start};)"));
    return {times.value("first", 0.0), times.value("whole", 0.0), times.value("rendered", 0.0)};
  }

 private:
  MainWindow& window_;
};

std::vector<double> quicker(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = std::min(a[i], b[i]);
  return a;
}

double sum(const std::vector<double>& values, std::size_t from, std::size_t count) {
  double total = 0;
  for (std::size_t i = from; i < from + count && i < values.size(); ++i) total += values[i];
  return total;
}

// The program's commands, with a session resume that answers `rows` as the
// agent's messages.
std::vector<vorl::app::commands::CommandEntry> bench_commands(const json& rows) {
  namespace commands = vorl::app::commands;
  std::vector<commands::CommandEntry> entries;
  for (auto& entry : commands::program_commands()) {
    if (entry.name != "session_resume" && entry.name != "get_agent_messages") entries.push_back(std::move(entry));
  }
  entries.push_back({"session_resume", [](const commands::CommandInput&) -> commands::CommandResult { return json(nullptr); }});
  // As the real body does, the rows are written out on the worker.
  entries.push_back({"get_agent_messages",
                     [rows](const commands::CommandInput&) -> commands::CommandReply { return commands::JsonText{rows.dump()}; }});
  return entries;
}

}  // namespace

int main() {
  if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  vorl::testing::FakeHome home;
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  vorl::testing::FreshAppState fresh;
  vorl::base::log::get("vorl_agent_lib::platform")->set_level(spdlog::level::warn);

  const json rows = session_rows(kRows);
  vorl::base::TaskRunner runner;
  vorl::app::commands::Dispatcher dispatcher(bench_commands(rows),
                                             [&runner](std::function<void()> task) { runner.spawn(std::move(task)); });
  auto created = MainWindow::create({.dispatcher = &dispatcher,
                                     .web_data_dir = home.path() / "data" / "web",
                                     .on_created = {},
                                     .on_exit = {},
                                     .opener = {}});
  if (!created) {
    std::fprintf(stderr, "no window: %s\n", created.error().c_str());
    return 1;
  }
  MainWindow& window = **created;
  int loads = 0;
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer out) {
                     if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(out);
                   }),
                   &loads);
  if (!vorl::testing::wait_until([&] { return loads > 0; })) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  Bench bench(window);
  bench.page("while (!document.getElementById('messages')) await new Promise((r) => setTimeout(r, 20)); return 0;");
  bench.install();

  // The redraw first, while the page holds nothing else.
  const double plain_redraw = bench.plain_rows(rows);
  const double plain_redraw_script = bench.script_ms();
  const auto redraw = bench.redraw(kRows);
  std::printf("session_rows: %zu rows, %zu bytes\n", kRows, rows.dump().size());
  std::printf("session_redraw_first_screen: %.1f ms\n", redraw.first_screen);
  std::printf("session_redraw_whole: %.1f ms\n", redraw.whole);
  std::printf("session_redraw_rendered: %.1f ms\n", redraw.rendered);
  std::printf("session_plain: %.1f ms (script %.1f ms)\n", plain_redraw, plain_redraw_script);
  std::printf("ratio session_redraw: %.2f\n", redraw.whole / plain_redraw);

  // Both views in turns; per step the quicker of the rounds counts, so that
  // both meet the same spells of load from other work on the machine.
  const std::vector<std::string> deltas = pieces(markdown_reply(kReplyBytes), kDeltas);
  std::vector<double> plain, ours;
  double plain_script = 0, ours_script = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto a = bench.stream(deltas, "bench_text");
    const double a_script = bench.script_ms();
    const auto b = bench.stream(deltas, "message_update");
    const double b_script = bench.script_ms();
    plain = round == 0 ? a : quicker(plain, a);
    ours = round == 0 ? b : quicker(ours, b);
    plain_script = round == 0 ? a_script : std::min(plain_script, a_script);
    ours_script = round == 0 ? b_script : std::min(ours_script, b_script);
  }
  const std::size_t tenth = ours.size() / 10;
  const double ours_total = sum(ours, 0, ours.size());
  const double plain_total = sum(plain, 0, plain.size());
  const double growth = sum(ours, ours.size() - tenth, tenth) / sum(ours, 0, tenth);
  const auto per_delta_us = [&](double ms) { return 1e3 * ms / static_cast<double>(deltas.size()); };
  std::printf("stream_deltas: %zu deltas, %zu bytes, %zu per step\n", deltas.size(), kReplyBytes, kDeltasPerStep);
  std::printf("stream_render_total: %.1f ms (script %.1f ms)\n", ours_total, ours_script);
  std::printf("stream_plain_total: %.1f ms (script %.1f ms)\n", plain_total, plain_script);
  std::printf("stream_render_per_delta: %.1f us\n", per_delta_us(ours_total));
  std::printf("stream_plain_per_delta: %.1f us\n", per_delta_us(plain_total));
  std::printf("stream_render_first_tenth: %.1f ms\n", sum(ours, 0, tenth));
  std::printf("stream_render_last_tenth: %.1f ms\n", sum(ours, ours.size() - tenth, tenth));
  std::printf("growth stream_render: %.2f\n", growth);
  std::printf("ratio stream_render: %.2f\n", ours_total / plain_total);

  constexpr std::size_t kPathologicalLength = 80'000;
  // Each answer takes some 50 ms, within which a spell of load elsewhere or
  // where a frame falls shows by as much as a third.
  constexpr int kPathologicalRounds = 5;
  const auto cases = vorl::app::bench::pathological_cases(
      [&](const std::string& body) { return bench.page(body); }, VORL_PATHOLOGICAL_CASES, kPathologicalLength);
  const double pathological = vorl::app::bench::bench_pathological(
      window, [&](const std::string& body) { return bench.page(body); }, cases, kPathologicalRounds);
  std::printf("ratio pathological_worst: %.2f\n", pathological);

  runner.wait_idle();
  // Every goal counts: the exit says whether all were met.
  struct Goal {
    const char* name;
    double value;
    double most;
  };
  const Goal goals[] = {{"ratio stream_render", ours_total / plain_total, 3.0},
                        {"growth stream_render", growth, 1.5},
                        {"ratio session_redraw", redraw.whole / plain_redraw, 2.5},
                        {"session_redraw_first_screen ms", redraw.first_screen, 300},
                        {"ratio pathological_worst", pathological, 3.0}};
  bool met = true;
  for (const Goal& goal : goals) {
    std::printf("goal %s: %.2f, at most %.2f: %s\n", goal.name, goal.value, goal.most,
                goal.value <= goal.most ? "met" : "MISSED");
    met = met && goal.value <= goal.most;
  }
  return met ? 0 : 1;
}
