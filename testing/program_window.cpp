/*
 * Runs a program on an Xvfb display of its own and works it from outside, with xdotool for input
 * and import for screenshots. Starting goes in order: Xvfb reports its display number, the program
 * is launched with that number in DISPLAY, and the window is searched for until its id is known,
 * which the key, text and click methods then use. Every later wait goes through one polling loop
 * that ends when its condition holds, the program has ended or the stretched deadline has passed.
 * The object owns both processes, so destroying it, even after a start that got only halfway, ends
 * them.
 */
#include "testing/program_window.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/child_process.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::testing {
namespace {

using namespace std::chrono_literals;

// Tries each colon-separated folder of PATH in turn. Empty entries are skipped, so
// "/usr/bin::/bin" checks two folders; an unset PATH finds nothing.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (std::size_t start = 0; start <= rest.size();) {
    const auto colon = rest.find(':', start);
    const std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// The descriptor the program's standard output is given, per `output`; -1
// when it cannot be had.
int output_fd(ProgramWindow::Output output, int log) {
  if (output == ProgramWindow::Output::Log) return log;
  if (output == ProgramWindow::Output::Closed) return kClosedOutput;
  int fds[2];
  // Close-on-exec keeps a process started meanwhile on another thread from inheriting the read
  // end, which would leave the pipe with a possible reader and let writes succeed.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  close(fds[0]);  // nobody reads: the first write fails with EPIPE
  return fds[1];
}

}  // namespace

std::vector<std::string> missing_window_tools() {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!on_path(tool)) missing.emplace_back(tool);
  }
  return missing;
}

void write_fake_models(const std::filesystem::path& home, const std::string& base_url, Protocol protocol) {
  const auto folder = home / ".dazeruvuv" / "agent";
  std::filesystem::create_directories(folder);
  const char* api_type = protocol == Protocol::ChatCompletions ? "openai-completions" : "anthropic-messages";
  const nlohmann::json model = {{"id", "fake-model"},
                                {"name", "Fake Model"},
                                {"base_url", base_url},
                                {"api_key_env", "FAKE_API_KEY"},
                                {"api_type", api_type},
                                {"reasoning", false},
                                {"vision", false},
                                {"input", {"text"}},
                                {"cost", {{"input", 0}, {"output", 0}, {"cache_read", 0}, {"cache_write", 0}}},
                                {"context_window", 128000},
                                {"max_tokens", 4096}};
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file, so both files are complete when the function returns.
  std::ofstream(folder / "models.json")
      << nlohmann::json{{"providers", {{"fake", {{"user_agent", nullptr}, {"models", {model}}}}}}}.dump(2);
  std::ofstream(folder / "settings.json")
      << nlohmann::json{{"active_provider", "fake"}, {"active_model", "fake-model"}, {"active_api_type", api_type}}.dump(2);
}

std::filesystem::path screenshot_dir(const std::filesystem::path& fallback) {
  const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
  // A variable set to nothing counts as unset. The fallback is returned as it is, without being
  // created.
  if (dir == nullptr || *dir == '\0') return fallback;
  std::filesystem::create_directories(dir);
  return dir;
}

// Displays started at the same moment by other tests (xvfb-run picks its own
// number) can take the one Xvfb announced before the program connects; the
// program then ends at once and a fresh display is tried.
std::expected<std::unique_ptr<ProgramWindow>, std::string> ProgramWindow::start(const Options& options,
                                                                                 std::chrono::seconds limit) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    // The limit holds for each attempt's window search, not for all attempts together.
    auto window = start_once(options, limit);
    if (window || attempt == kAttempts) return window;
    // Launching the program truncates this log, so it shows the latest launch. Any failure other
    // than a display that would not open is returned at once, since another try would not cure it.
    std::ifstream log(options.home / "program.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("Failed to open the display") == std::string::npos) return window;
  }
}

std::expected<std::unique_ptr<ProgramWindow>, std::string> ProgramWindow::start_once(const Options& options,
                                                                                      std::chrono::seconds limit) {
  // From here on each early return destroys the window. A process id is therefore stored as soon
  // as its start has succeeded, so that the destructor can end that process.
  std::unique_ptr<ProgramWindow> window(new ProgramWindow());
  window->home_ = options.home;
  // Xvfb picks a free display and writes its number to the pipe. A key whose
  // release xdotool sends late on a busy machine repeats only after a
  // minute, not after the usual 660 ms.
  int pipe_fds[2];
  // Plain pipe, without close-on-exec: Xvfb has to inherit the write end under the very number
  // given to -displayfd.
  if (pipe(pipe_fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  auto xvfb = start_process({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                             "-ardelay", "60000"},
                            environment_with({}));
  // Our copy of the write end must be closed before the read loop. Otherwise an Xvfb that dies
  // without writing would never bring end of file, and the read would block forever.
  close(pipe_fds[1]);
  if (!xvfb) {
    close(pipe_fds[0]);
    return std::unexpected(xvfb.error());
  }
  window->xvfb_ = *xvfb;
  // The read blocks until Xvfb has written its number and a newline: "7\n" becomes display ":7".
  // End of file before any digit leaves the number empty, which means Xvfb failed.
  std::string number;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) return std::unexpected("Xvfb gave no display");
  window->display_ = ":" + number;

  // A caret that does not blink leaves a page that has drawn still on the screen.
  write_file(options.home / ".config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-cursor-blink=false\n");
  // The program's own output goes to a log beside its home's files.
  const int log = open((options.home / "program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int out = output_fd(options.output, log);
  // The XDG folders are set besides HOME because, where they are set, they take precedence over
  // the defaults under HOME; values inherited from the user would lead the program out of the fake
  // home.
  std::vector<std::string> changes = {"DISPLAY=" + window->display_, "HOME=" + options.home.string(),
                                      "XDG_DATA_HOME=" + (options.home / ".local/share").string(),
                                      "XDG_CONFIG_HOME=" + (options.home / ".config").string(),
                                      "FAKE_API_KEY=test-key"};
  changes.insert(changes.end(), options.environment.begin(), options.environment.end());
  auto program = start_process({options.program.string()}, environment_with(changes), out, log);
  // With Output::Log, out is log itself and must be closed only once. Negative values are not
  // descriptors.
  if (out >= 0 && out != log) close(out);
  if (log >= 0) close(log);
  if (!program) return std::unexpected(program.error());
  window->program_ = *program;

  const auto deadline = std::chrono::steady_clock::now() + patient(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    // An error and empty output both mean that no window shows yet, so the loop just asks again.
    auto found = window->run({"xdotool", "search", "--onlyvisible", "--name", "DazeRuvuv"});
    if (found && !found->empty()) {
      // xdotool prints one id per line, and the first is kept.
      window->window_ = found->substr(0, found->find('\n'));
      return window;
    }
    // This waitpid also reaps the program. Its id may then be reused, so it is forgotten before
    // the destructor could end a stranger.
    if (waitpid(window->program_, nullptr, WNOHANG) == window->program_) {
      window->program_ = -1;
      return std::unexpected("the program ended before its window showed");
    }
    std::this_thread::sleep_for(200ms);
  }
  return std::unexpected("no window within the time limit");
}

std::filesystem::path ProgramWindow::log_file() const {
  return home_ / ".dazeruvuv" / "agent" / "default" / "logs" / "vorl-agent.log";
}

std::string ProgramWindow::log() const { return read_file(log_file()); }

bool ProgramWindow::wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + patient(limit);
  for (;;) {
    // The condition is tested before the program and the clock, so it is tried at least once even
    // with a zero limit, and a condition that already holds counts although the program has ended.
    if (done()) return true;
    if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

bool ProgramWindow::wait_for_log(std::string_view text, std::chrono::milliseconds limit, std::size_t count) {
  return wait_for(
      [&] {
        // The log is read whole each round and matches are counted from its start, so lines
        // written before the wait began count too. To wait for a second occurrence, pass count 2,
        // not 1 again.
        const std::string now = log();
        std::size_t found = 0;
        for (auto at = now.find(text); at != std::string::npos && found < count; at = now.find(text, at + text.size())) ++found;
        return found >= count;
      },
      limit);
}

bool ProgramWindow::wait_for_file(const std::filesystem::path& file, std::string_view text,
                                  std::chrono::milliseconds limit) {
  return wait_for([&] { return read_file(file).find(text) != std::string::npos; }, limit);
}

std::expected<Pixels, std::string> ProgramWindow::pixels(ScreenRegion region) const {
  return capture_screen(display_, region);
}

bool ProgramWindow::wait_for_pixels(const std::function<bool(const Pixels&)>& done, ScreenRegion region,
                                    std::chrono::milliseconds limit) {
  return wait_for(
      [&] {
        // A failed capture counts as not yet, so it delays the wait but does not end it.
        const auto now = pixels(region);
        return now && done(*now);
      },
      limit);
}

bool ProgramWindow::wait_for_still(ScreenRegion region, std::chrono::milliseconds limit,
                                   std::chrono::milliseconds quiet) {
  return hold_still(region, limit, quiet, nullptr);
}

// A fading scroll bar changes the screen for a moment and leaves it as it
// was: only a still screen unlike `before` is a redraw.
bool ProgramWindow::wait_for_redraw(const Pixels& before, std::chrono::milliseconds limit) {
  // Captures use the region of the earlier picture, so the two can be compared pixel by pixel.
  return hold_still(before.region, limit, kQuiet, &before);
}

bool ProgramWindow::hold_still(ScreenRegion region, std::chrono::milliseconds limit, std::chrono::milliseconds quiet,
                               const Pixels* unlike) {
  // The latest differing capture and the time it was taken. Both live outside the lambda because
  // they must last from one poll to the next.
  std::optional<Pixels> last;
  auto since = std::chrono::steady_clock::now();
  return wait_for(
      [&] {
        auto now = pixels(region);
        if (!now) return false;
        const auto at = std::chrono::steady_clock::now();
        // Any differing pixel starts the quiet time again. With a quiet time of 300 ms, a change
        // captured at 1000 ms lets the wait succeed at the first matching capture from 1300 ms on.
        if (!last || differing_pixels(*last, *now) > 0) {
          last = std::move(*now);
          since = at;
          return false;
        }
        // A screen that is still but looks like the one to differ from keeps the wait going: the
        // redraw has not come yet, and its first changed capture will restart the quiet time.
        return at - since >= quiet && (unlike == nullptr || differing_pixels(*unlike, *last) > 0);
      },
      limit);
}

bool ProgramWindow::redraw_after(const std::function<bool()>& act, ScreenRegion region,
                                 std::chrono::milliseconds limit) {
  // The picture has to be taken before acting, or a fast redraw would already be in it and never
  // be seen as a change. If the capture fails, act is not called; if act fails, there is no wait.
  const auto before = pixels(region);
  return before && act() && wait_for_redraw(*before, limit);
}

bool ProgramWindow::running() {
  if (program_ <= 0) return false;
  // With WNOHANG, 0 means the child still runs. Its own id (ended and now reaped) and -1 (no such
  // child) both count as ended, and the id is dropped so that it is not waited for or ended again.
  if (waitpid(program_, nullptr, WNOHANG) == 0) return true;
  program_ = -1;
  return false;
}

ProgramWindow::~ProgramWindow() {
  // The program goes first, while its display still exists.
  end_process(program_);
  end_process(xvfb_);
}

std::expected<std::string, std::string> ProgramWindow::run(std::vector<std::string> argv) const {
  return run_to_end(std::move(argv), {"DISPLAY=" + display_});
}

namespace {

std::expected<void, std::string> tool_outcome(const std::expected<std::string, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace

std::expected<void, std::string> ProgramWindow::keys(const std::vector<std::string>& keys) const {
  // Focus and keys go in one xdotool call, and --sync waits for the focus to arrive before the
  // first key. The key command names no window, so the keys reach the focused window as real
  // input; events sent to a named window are marked as synthetic, and many programs ignore them.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", window_, "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return tool_outcome(run(std::move(argv)));
}

std::expected<void, std::string> ProgramWindow::type(const std::string& text) const {
  // The delay is 20 ms per keystroke, so 50 characters take about a second. The text comes last
  // because type takes the remaining arguments as text.
  return tool_outcome(run({"xdotool", "windowfocus", "--sync", window_, "type", "--delay", "20", text}));
}

// The X server takes the move and the click in order; `--sync` would wait
// 15 s for a move that is not needed when the pointer is there already.
std::expected<void, std::string> ProgramWindow::click(int x, int y) const {
  // With --window the point counts from the window's top left corner, not the screen's.
  return tool_outcome(run({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"}));
}

std::expected<void, std::string> ProgramWindow::screenshot(const std::filesystem::path& png) const {
  // import chooses the image format by the file's extension, so the path should end in .png.
  return tool_outcome(run({"import", "-window", "root", png.string()}));
}

}  // namespace vorl::testing
