// Shell output in the terminal tab, in the real window and web view with the
// real bridge: 20 MB of mixed output (log lines with colours, long lines
// that wrap, Chinese) as shell_output_stream events of 8 KiB, emitted from
// a worker thread as the shell's output listener emits them. Beside it, the
// same chunks written straight into a second xterm in the same page, of the
// same size and options: the least any terminal of ours can cost. A user
// compares a `cat` of a large log with a native terminal, so what the bridge
// and the panel add above that is what counts. Then Ctrl+C during a flood
// (`seq` without end) from the key to the end of the process: in the
// terminal tab on the program's shell, and in that second xterm over a bare
// pseudo-terminal that a thread of the bench reads, sending the page what
// it reads as fast as the page writes it. A thread waiting on the process
// sees its end: the main loop, which must turn for the page's calls, is
// busy for milliseconds at a time, and its own lateness is not the
// terminal's. Then a `cat` of 100 KB and of 200 KB to the prompt after it
// on the screen, in the tab and in the bare xterm: output a page takes
// whole. Each goal is a ratio of at most kTargetRatio, and the exit is 0
// only when every one is met. Without a display the bench runs itself
// again under xvfb-run.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_state_for_tests.hpp"
#include "app/commands/args.hpp"
#include "app/commands/command_list.hpp"
#include "app/browser/page_browser_calls_for_tests.hpp"
#include "app/commands/shell/shell_commands.hpp"
#include "app/page_window_for_tests.hpp"
#include "app/terminal/shell_session_slot.hpp"
#include "base/log.hpp"
#include "testing/processes.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kOutputBytes = 20 * 1000 * 1000;
constexpr std::size_t kChunkBytes = 8 * 1024;
constexpr std::size_t kChunksPerUpload = 128;
constexpr int kRounds = 5;
constexpr double kTargetRatio = 1.5;
// A few milliseconds each, from 3 to 20 on a busy machine on either side:
// the median of many rounds counts.
constexpr int kInterruptRounds = 21;
constexpr int kCatRounds = 9;
// How much a flood has printed before Ctrl+C is pressed: a page falls
// behind it within its first megabyte.
constexpr long long kFloodBytes = 5 * 1000 * 1000;
// Output pieces the bare terminal's reader lets the page hold, as the tab's listener does.
constexpr std::size_t kBarePiecesInPage = 8;
// Resets the terminal, scrollback included, so that every round starts alike.
constexpr const char* kReset = "\x1b" "c";

// What a build or a server prints: coloured levels, paths, numbers, now and
// then a line too long for the grid and one in Chinese.
std::string mixed_output(std::size_t bytes) {
  std::string out;
  for (std::size_t n = 1; out.size() < bytes; ++n) {
    const std::string i = std::to_string(n);
    out += "2026-12-16 10:" + std::to_string(10 + n % 50) + ":" + std::to_string(10 + n % 49) +
           " \x1b[32mINFO\x1b[0m  worker " + std::to_string(n % 8) + ": GET /api/items/" + i + " 200 in " +
           std::to_string(n % 97) + " ms\r\n";
    if (n % 5 == 0) out += "\x1b[1;33mWARN\x1b[0m  cache miss for \x1b[36mitems:" + i + "\x1b[0m, reading from disk\r\n";
    if (n % 7 == 0) out += "构建步骤 " + i + " 完成：读取配置，检查设置文件，并把报告写入日志。\r\n";
    if (n % 11 == 0) {
      out += "\x1b[38;5;208m";
      for (int word = 0; word < 24; ++word) out += "segment-" + std::to_string(word) + " ";
      out += "\x1b[0m\r\n";
    }
    if (n % 13 == 0) {
      out += "\x1b[1;31mERROR\x1b[0m \x1b[4mconnection reset\x1b[24m by peer 10.0.0." + std::to_string(n % 255) +
             "\r\n\x1b[01;34msrc\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  README.md  \x1b[01;31mbuild.tar.gz\x1b[0m\r\n";
    }
  }
  return out;
}

// `text` in chunks of `size` bytes, never cut inside a character (the
// shell's reader hands on whole characters too).
std::vector<std::string> chunks_of(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + size);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Until the Ctrl+C rounds, the shell is never started: only the bench's
// output reaches the terminal.
std::atomic<bool> g_real_shell = false;
// The bare terminal's keys: written to its pseudo-terminal.
std::atomic<int> g_bare_terminal = -1;

// The program's commands with the shell's held back until g_real_shell, and
// one for the bare terminal's keys. The page's browser view is left out.
std::vector<vorl::app::commands::CommandEntry> bench_commands() {
  namespace commands = vorl::app::commands;
  static const std::set<std::string> kShell = {"shell_spawn", "shell_subscribe_output", "shell_input", "shell_resize",
                                               "shell_terminate"};
  std::vector<commands::CommandEntry> entries = commands::program_commands();
  commands::leave_the_browser_view_to_the_test(entries);
  for (auto& entry : entries) {
    if (kShell.contains(entry.name)) {
      entry.run = [real = entry.run](const commands::CommandInput& in) -> commands::CommandReply {
        if (g_real_shell) return real(in);
        return commands::CommandResult(json(nullptr));
      };
    }
  }
  entries.push_back({"bench_bare_input", [](const commands::CommandInput& in) -> commands::CommandReply {
                       auto input = commands::read_text(in, "input");
                       if (!input) return commands::CommandResult(std::unexpected(input.error()));
                       if (::write(g_bare_terminal, input->data(), input->size()) < 0) {
                         return commands::CommandResult(std::unexpected(std::string("write failed")));
                       }
                       return commands::CommandResult(json(nullptr));
                     }});
  return entries;
}

// `seq` on a pseudo-terminal of its own, as a session leader whose
// terminal turns Ctrl+C into SIGINT; a thread reads it and sends the page
// what it reads, as fast as the page writes it.
class BareTerminal {
 public:
  explicit BareTerminal(vorl::app::AppHandle app,
                        std::vector<std::string> command = {"/usr/bin/seq", "1", "100000000000"})
      : app_(std::move(app)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    const std::string slave = ::ptsname(master_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);
      ::ioctl(tty, TIOCSCTTY, 0);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(tty, 2);
      ::signal(SIGINT, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> argv;
      for (std::string& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    g_bare_terminal = master_;
    reader_ = std::thread([this] { read(); });
  }
  ~BareTerminal() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The reader ends once seq's side of the terminal has closed; the page's
    // word for each piece comes on the main thread, which turns here.
    vorl::testing::wait_until(
        [&] {
          std::lock_guard lock(mutex_);
          return read_all_ && in_page_ == 0;
        },
        60s);
    reader_.join();
    ::close(master_);
    g_bare_terminal = -1;
  }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  void read() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return in_page_ < kBarePiecesInPage; });
      }
      const ssize_t got = ::read(master_, buffer.data(), buffer.size());
      if (got <= 0) {
        std::lock_guard lock(mutex_);
        read_all_ = true;
        return;
      }
      {
        std::lock_guard lock(mutex_);
        ++in_page_;
      }
      app_.emit_handled("bench_bare_output", json(buffer.substr(0, static_cast<std::size_t>(got))), [this] {
        std::lock_guard lock(mutex_);
        --in_page_;
        written_.notify_all();
      });
    }
  }

  vorl::app::AppHandle app_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::mutex mutex_;
  std::condition_variable written_;
  std::size_t in_page_ = 0;
  bool read_all_ = false;
  std::thread reader_;
};

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Bench {
 public:
  explicit Bench(vorl::app::PageWindow& page) : page_(page) {}

  std::string page(const std::string& body) const { return page_.run(body, 5min); }

  bool wait_for(const std::string& expression) const {
    return vorl::testing::wait_until([&] { return page("return !!(" + expression + ");") == "true"; }, 60s);
  }

  // The second xterm, from the same package the page is built with, over
  // the chat pane with the terminal tab's grid and options.
  bool install(const std::string& xterm_script) const {
    const std::string answer = page(xterm_script + R"(
      ;
      const Standalone = globalThis.Terminal;
      delete globalThis.Terminal;
      const host = document.querySelector('.terminal-host');
      const box = host.getBoundingClientRect();
      const pane = document.querySelector('#work-pane').getBoundingClientRect();
      const other = document.createElement('div');
      other.id = 'bench-xterm';
      Object.assign(other.style, {
        position: 'fixed', left: `${pane.right + 8}px`, top: `${box.top}px`,
        width: `${box.width}px`, height: `${box.height}px`, zIndex: '50',
      });
      document.body.append(other);
      const style = getComputedStyle(document.documentElement);
      const term = new Standalone({
        fontFamily: "'DejaVu Sans Mono', 'Liberation Mono', monospace", fontSize: 13, cursorBlink: true,
        scrollback: 5000, cols: Number(host.dataset.cols), rows: Number(host.dataset.rows),
        theme: { background: style.getPropertyValue('--term-bg').trim(), foreground: style.getPropertyValue('--term-fg').trim() },
      });
      term.open(other);
      // Until `marker` is drawn in the terminal inside `element`.
      const shown = (element, marker) => new Promise((done) => {
        const look = () => (element.querySelector('.xterm-rows')?.textContent.includes(marker) ? done() : requestAnimationFrame(look));
        look();
      });
      window.__bench = { term, other, host, shown, chunks: [], batches: 0, deliveryMs: 0 };
      // The bridge's part in the page: parsing each batch and handing its
      // events to the listeners (xterm only queues what it is given there).
      let began = 0;
      window.addEventListener('vorl:events', () => { began = performance.now(); }, true);
      document.addEventListener('vorl:events', () => {
        const now = performance.now();
        if (window.__bench.batches++ === 0) window.__bench.firstAt = now;
        window.__bench.deliveredAt = now;
        window.__bench.deliveryMs += now - began;
      });
      return `${term.cols}x${term.rows}`;)");
    std::printf("terminal_grid: %s\n", answer.c_str());
    return answer.starts_with("\"") && answer != "\"0x0\"";
  }

  void upload(const std::vector<std::string>& chunks) const {
    for (std::size_t at = 0; at < chunks.size(); at += kChunksPerUpload) {
      const auto end = chunks.begin() + static_cast<std::ptrdiff_t>(std::min(chunks.size(), at + kChunksPerUpload));
      const json part(std::vector<std::string>(chunks.begin() + static_cast<std::ptrdiff_t>(at), end));
      page("window.__bench.chunks.push(..." + part.dump() + "); return 0;");
    }
  }

  // Milliseconds until the chunks written straight into the second xterm
  // are drawn.
  double direct(int round) const {
    return std::stod(page("const b = window.__bench; const marker = '" + marker(round) + "';"
                          "const start = performance.now();"
                          "b.term.write('" + std::string("\\x1bc") + "');"
                          "for (const chunk of b.chunks) b.term.write(chunk);"
                          "b.term.write('\\r\\n' + marker);"
                          "await b.shown(b.other, marker);"
                          "return performance.now() - start;"));
  }

  // Types `data` into the terminal inside `element` as the keyboard would.
  void type_into(const std::string& element, const std::string& data) const {
    page("const input = document.querySelector('" + element + " .xterm-helper-textarea');"
         "input.dispatchEvent(new InputEvent('input', { data: " + json(data).dump() +
         ", inputType: 'insertText', bubbles: true })); return 0;");
  }

  // The second xterm on the bare terminal: its output written as it comes,
  // its keys sent back.
  void attach_bare() const {
    page("const b = window.__bench; b.term.write('\\x1bc');"
         "if (!b.bare) { b.bare = true;"
         " window.__vorl.listen('bench_bare_output', (e) => new Promise((done) => b.term.write(e.payload, done)));"
         " b.term.onData((data) => window.__vorl.invoke('bench_bare_input', { input: data })); }"
         "return 0;");
  }

  // Milliseconds from the first event emitted until the terminal tab has
  // drawn the last.
  double through_bridge(const std::vector<std::string>& chunks, int round) const {
    const std::string mark = marker(round);
    page("const b = window.__bench; b.batches = 0; b.deliveryMs = 0;"
         "b.start = performance.now(); b.done = b.shown(b.host, '" + mark + "'); return 0;");
    vorl::app::AppHandle app = page_.window().handle();
    std::thread worker([&] {
      app.emit("shell_output_stream", json(kReset));
      for (const std::string& chunk : chunks) app.emit("shell_output_stream", json(chunk));
      app.emit("shell_output_stream", json("\r\n" + mark));
    });
    const json answer = json::parse(page("const b = window.__bench; await b.done;"
                                         "const end = performance.now();"
                                         "return [end - b.start, b.batches, b.deliveryMs, b.firstAt - b.start,"
                                         " end - b.deliveredAt];"));
    worker.join();
    std::printf("  bridge: %d batches, the first after %.0f ms; %.0f ms of page script to deliver them;"
                " %.0f ms from the last to drawn\n",
                answer[1].get<int>(), answer[3].get<double>(), answer[2].get<double>(), answer[4].get<double>());
    return answer[0].get<double>();
  }

 private:
  static std::string marker(int round) { return "<<bench-end-" + std::to_string(round) + ">>"; }

  vorl::app::PageWindow& page_;
};

// The moment a process ends, whoever is its parent, as a thread waiting on
// it sees it.
class EndWatch {
 public:
  explicit EndWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    thread_ = std::thread([this] {
      pollfd end{fd_, POLLIN, 0};
      // Without a descriptor the process had ended already.
      if (fd_ >= 0) ::poll(&end, 1, 60'000);
      ended_at_ = std::chrono::steady_clock::now();
      ended_ = true;
    });
  }
  ~EndWatch() {
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;

  // Milliseconds from `since` to the end; none if it did not end within a minute.
  std::optional<double> ms_from(std::chrono::steady_clock::time_point since) const {
    if (!vorl::testing::wait_until([&] { return ended_.load(); }, 60s)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(ended_at_ - since).count();
  }

 private:
  int fd_;
  std::atomic<bool> ended_ = false;
  std::chrono::steady_clock::time_point ended_at_;
  std::thread thread_;
};

// Until `pid` has printed kFloodBytes; false if it ended first.
bool flooding(pid_t pid) {
  return vorl::testing::wait_until(
      [&] {
        const auto written = vorl::testing::bytes_written(pid);
        return written && *written >= kFloodBytes;
      },
      60s);
}

// Ctrl+C typed into the terminal tab during `seq`, to seq's end.
std::optional<double> tab_interrupt_ms(const Bench& bench) {
  const pid_t shell = (*vorl::app::shell_session_slot().lock())->pid();
  bench.type_into(".terminal-host", "seq 1 100000000000\r");
  pid_t seq = -1;
  if (!vorl::testing::wait_until([&] { return (seq = vorl::testing::running_child(shell, "seq")) > 0; }, 60s) ||
      !flooding(seq)) {
    return std::nullopt;
  }
  const EndWatch watch(seq);
  const auto pressed = std::chrono::steady_clock::now();
  bench.type_into(".terminal-host", "\x03");
  const auto ended = watch.ms_from(pressed);
  if (!ended) return std::nullopt;
  // The next round types at the prompt.
  if (!vorl::testing::wait_until([&] { return vorl::testing::running_child(shell, "seq") < 0; }, 60s)) {
    return std::nullopt;
  }
  return ended;
}

// The same in the second xterm over a bare pseudo-terminal.
std::optional<double> bare_interrupt_ms(const Bench& bench, vorl::app::PageWindow& page) {
  bench.attach_bare();
  BareTerminal bare(page.window().handle());
  if (!flooding(bare.pid())) return std::nullopt;
  const EndWatch watch(bare.pid());
  const auto pressed = std::chrono::steady_clock::now();
  bench.type_into("#bench-xterm", "\x03");
  return watch.ms_from(pressed);
}

// A `cat` of `file` and the prompt after it, typed into the terminal tab,
// to the moment the page shows what follows it.
constexpr const char* kAfterCat = "; echo cat-$((40+2))";
constexpr const char* kCatEnded = "cat-42";

std::optional<double> tab_cat_ms(const Bench& bench, const std::string& file) {
  const std::string rows = "document.querySelector('.terminal-host .xterm-rows')?.textContent";
  bench.type_into(".terminal-host", "clear\r");
  if (!bench.wait_for("!" + rows + ".includes('" + kCatEnded + "')")) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  bench.type_into(".terminal-host", "cat " + file + kAfterCat + "\r");
  if (!bench.wait_for(rows + ".includes('" + kCatEnded + "')")) return std::nullopt;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The same in the second xterm over a bare pseudo-terminal.
std::optional<double> bare_cat_ms(const Bench& bench, vorl::app::PageWindow& page, const std::string& file) {
  bench.attach_bare();
  const auto start = std::chrono::steady_clock::now();
  BareTerminal bare(page.window().handle(), {"/bin/sh", "-c", "cat " + file + kAfterCat});
  if (!bench.wait_for("document.querySelector('#bench-xterm .xterm-rows')?.textContent.includes('" +
                      std::string(kCatEnded) + "')")) {
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct EndsTheShell {
  EndsTheShell() = default;
  EndsTheShell(const EndsTheShell&) = delete;
  EndsTheShell& operator=(const EndsTheShell&) = delete;
  ~EndsTheShell() {
    auto shell = vorl::app::commands::program_shell_context();
    (void)vorl::app::commands::shell_terminate(shell);
  }
};

// Each goal's name and its ratio, tab against the bare xterm.
using Ratios = std::vector<std::pair<std::string, double>>;

// Output a page takes whole, to the prompt after it, in the tab and in the
// bare xterm: the medians of rounds in turns, one ratio a size.
std::optional<Ratios> cat_to_prompt(const Bench& bench, vorl::app::PageWindow& page) {
  Ratios ratios;
  vorl::testing::TempDir dir;
  for (const std::size_t kb : {100, 200}) {
    const auto file = dir.path() / ("lines-" + std::to_string(kb) + ".txt");
    {
      std::ofstream out(file, std::ios::binary);
      for (std::size_t n = 1, written = 0; written < kb * 1000; ++n) {
        const std::string line = "line " + std::to_string(n) + " of the build log, its step and its file\n";
        out << line;
        written += line.size();
      }
    }
    std::vector<double> tab, bare;
    for (int round = 0; round < kCatRounds; ++round) {
      const auto a = tab_cat_ms(bench, file.string());
      const auto b = bare_cat_ms(bench, page, file.string());
      if (!a || !b) {
        std::fprintf(stderr, "a cat of %zu KB did not reach its prompt\n", kb);
        return std::nullopt;
      }
      tab.push_back(*a);
      bare.push_back(*b);
    }
    std::printf("cat_to_prompt_%zukb_tab: %.1f ms\n", kb, median_of(tab));
    std::printf("cat_to_prompt_%zukb_bare: %.1f ms\n", kb, median_of(bare));
    std::printf("ratio cat_to_prompt_%zukb: %.2f\n", kb, median_of(tab) / median_of(bare));
    ratios.emplace_back("cat_to_prompt_" + std::to_string(kb) + "kb", median_of(tab) / median_of(bare));
  }
  return ratios;
}

// The median of the rounds on each side, in turns: {tab, bare}.
std::optional<std::pair<double, double>> interrupt_ms(const Bench& bench, vorl::app::PageWindow& page) {
  // The restart starts the shell and the tab's listener on it.
  bench.page("document.querySelector('#terminal-restart').click(); return 0;");
  if (!vorl::testing::wait_until([&] { return *vorl::app::shell_session_slot().lock() != nullptr; }, 60s) ||
      !bench.wait_for("/[$#]$/.test(document.querySelector('.terminal-host .xterm-rows')?.textContent.trimEnd())")) {
    std::fprintf(stderr, "the terminal's shell did not start\n");
    return std::nullopt;
  }
  std::vector<double> tab, bare;
  for (int round = 0; round < kInterruptRounds; ++round) {
    const auto a = tab_interrupt_ms(bench);
    const auto b = bare_interrupt_ms(bench, page);
    if (!a || !b) {
      std::fprintf(stderr, "a flood did not start or did not end\n");
      return std::nullopt;
    }
    std::printf("ctrl+c round %d: terminal tab %.0f ms, bare xterm %.0f ms\n", round + 1, *a, *b);
    tab.push_back(*a);
    bare.push_back(*b);
  }
  return std::pair{median_of(tab), median_of(bare)};
}

// The Ctrl+C rounds, then the `cat` rounds, on the program's shell: each
// goal's ratio, or none when a round could not be run.
std::optional<Ratios> on_the_shell(const Bench& bench, vorl::app::PageWindow& page) {
  g_real_shell = true;
  // However the rounds end: the tab's listener lives as long as the shell,
  // and the program's tasks are waited for on the way out.
  const EndsTheShell ends_the_shell;
  const auto interrupts = interrupt_ms(bench, page);
  if (!interrupts) return std::nullopt;
  const auto [tab_ms, bare_ms] = *interrupts;
  std::printf("ctrl_c_to_process_end_tab: %.1f ms\n", tab_ms);
  std::printf("ctrl_c_to_process_end_bare: %.1f ms\n", bare_ms);
  std::printf("ratio ctrl_c_during_flood: %.2f\n", tab_ms / bare_ms);
  auto ratios = cat_to_prompt(bench, page);
  if (!ratios) return std::nullopt;
  ratios->emplace(ratios->begin(), "ctrl_c_during_flood", tab_ms / bare_ms);
  return ratios;
}

}  // namespace

int main() {
  if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const std::string xterm_script = read_text(VORL_XTERM_SCRIPT);
  if (xterm_script.empty()) {
    std::fprintf(stderr, "no xterm script at %s (run scripts/setup.sh)\n", VORL_XTERM_SCRIPT);
    return 1;
  }
  vorl::testing::FakeHome home;
  vorl::testing::FreshAppState fresh;
  vorl::base::log::get("vorl_agent_lib::platform")->set_level(spdlog::level::warn);
  vorl::app::PageWindow page;
  if (auto opened = page.open(bench_commands(), home.path()); !opened) {
    std::fprintf(stderr, "no window: %s\n", opened.error().c_str());
    return 1;
  }
  Bench bench(page);
  gtk_window_resize(page.window().window(), 1280, 800);
  if (!bench.wait_for("window.innerWidth === 1280 && document.querySelector('#tab-terminal')")) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  bench.page("document.querySelector('#tab-terminal').click(); return 0;");
  if (!bench.wait_for("document.querySelector('.terminal-host')?.dataset.cols") || !bench.install(xterm_script)) {
    std::fprintf(stderr, "the terminal tab did not open\n");
    return 1;
  }

  const std::vector<std::string> chunks = chunks_of(mixed_output(kOutputBytes), kChunkBytes);
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk.size();
  bench.upload(chunks);

  // In turns, the quicker of the rounds counting for each, so that both
  // meet the same spells of load from other work on the machine.
  double direct_ms = 0, bridge_ms = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double a = bench.direct(2 * round);
    const double b = bench.through_bridge(chunks, 2 * round + 1);
    std::printf("round %d: xterm %.0f ms, terminal tab %.0f ms\n", round + 1, a, b);
    direct_ms = round == 0 ? a : std::min(direct_ms, a);
    bridge_ms = round == 0 ? b : std::min(bridge_ms, b);
  }
  const auto mb_per_s = [&](double ms) { return static_cast<double>(bytes) / 1e6 / (ms / 1e3); };
  std::printf("terminal_output_bytes: %zu in %zu chunks of %zu\n", bytes, chunks.size(), kChunkBytes);
  std::printf("terminal_output_tab: %.1f MB/s (%.0f ms)\n", mb_per_s(bridge_ms), bridge_ms);
  std::printf("terminal_output_xterm: %.1f MB/s (%.0f ms)\n", mb_per_s(direct_ms), direct_ms);
  std::printf("ratio terminal_output: %.2f\n", bridge_ms / direct_ms);

  auto ratios = on_the_shell(bench, page);
  page.close();
  if (!ratios) return 1;
  ratios->emplace(ratios->begin(), "terminal_output", bridge_ms / direct_ms);
  // Every goal counts: the exit says whether all were met.
  bool met = true;
  for (const auto& [name, ratio] : *ratios) {
    std::printf("goal %s: %.2f, at most %.2f: %s\n", name.c_str(), ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "MISSED");
    met = met && ratio <= kTargetRatio;
  }
  return met ? 0 : 1;
}
