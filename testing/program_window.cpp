#include "testing/program_window.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"

extern char** environ;

namespace vorl::testing {
namespace {

using namespace std::chrono_literals;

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

// The environment with `changes` ("NAME=value") put over it.
std::vector<std::string> environment(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || change.starts_with(name + "=");
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

constexpr int kClosed = -2;  // an output left closed in the child

// Starts `argv` with `env` and the signal dispositions a shell gives (this
// process may ignore SIGPIPE once a web view ran here); its standard output
// and error go to `out_fd` and `err_fd` when given.
std::expected<pid_t, std::string> spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd = -1,
                                        int err_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd == kClosed) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  auto args = pointers(argv);
  auto vars = pointers(env);
  const int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), vars.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// The descriptor the program's standard output is given, per `output`; -1
// when it cannot be had.
int output_fd(ProgramWindow::Output output, int log) {
  if (output == ProgramWindow::Output::Log) return log;
  if (output == ProgramWindow::Output::Closed) return kClosed;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  close(fds[0]);  // nobody reads: the first write fails with EPIPE
  return fds[1];
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::vector<std::string> missing_window_tools() {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "xdotool", "import", "identify"}) {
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
  std::ofstream(folder / "models.json")
      << nlohmann::json{{"providers", {{"fake", {{"user_agent", nullptr}, {"models", {model}}}}}}}.dump(2);
  std::ofstream(folder / "settings.json")
      << nlohmann::json{{"active_provider", "fake"}, {"active_model", "fake-model"}, {"active_api_type", api_type}}.dump(2);
}

std::filesystem::path screenshot_dir(const std::filesystem::path& fallback) {
  const char* dir = std::getenv("VORL_SCREENSHOT_DIR");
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
    auto window = start_once(options, limit);
    if (window || attempt == kAttempts) return window;
    std::ifstream log(options.home / "program.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("Failed to open the display") == std::string::npos) return window;
  }
}

std::expected<std::unique_ptr<ProgramWindow>, std::string> ProgramWindow::start_once(const Options& options,
                                                                                      std::chrono::seconds limit) {
  std::unique_ptr<ProgramWindow> window(new ProgramWindow());
  window->home_ = options.home;
  // Xvfb picks a free display and writes its number to the pipe.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  auto xvfb = spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten", "tcp"},
                    environment({}));
  close(pipe_fds[1]);
  if (!xvfb) {
    close(pipe_fds[0]);
    return std::unexpected(xvfb.error());
  }
  window->xvfb_ = *xvfb;
  std::string number;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (number.empty()) return std::unexpected("Xvfb gave no display");
  window->display_ = ":" + number;

  // The program's own output goes to a log beside its home's files.
  const int log = open((options.home / "program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int out = output_fd(options.output, log);
  std::vector<std::string> changes = {"DISPLAY=" + window->display_, "HOME=" + options.home.string(),
                                      "XDG_DATA_HOME=" + (options.home / ".local/share").string(),
                                      "FAKE_API_KEY=test-key"};
  changes.insert(changes.end(), options.environment.begin(), options.environment.end());
  auto program = spawn({options.program.string()}, environment(changes), out, log);
  if (out >= 0 && out != log) close(out);
  if (log >= 0) close(log);
  if (!program) return std::unexpected(program.error());
  window->program_ = *program;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto found = window->run({"xdotool", "search", "--onlyvisible", "--name", "DazeRuvuv"});
    if (found && !found->empty()) {
      window->window_ = found->substr(0, found->find('\n'));
      return window;
    }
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

bool ProgramWindow::wait_for_log(std::string_view text, std::chrono::seconds limit, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string now = log();
    std::size_t found = 0;
    for (auto at = now.find(text); at != std::string::npos && found < count; at = now.find(text, at + text.size())) ++found;
    if (found >= count) return true;
    if (!running() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

bool ProgramWindow::running() {
  if (program_ <= 0) return false;
  if (waitpid(program_, nullptr, WNOHANG) == 0) return true;
  program_ = -1;
  return false;
}

ProgramWindow::~ProgramWindow() {
  end(program_);
  end(xvfb_);
}

std::expected<std::string, std::string> ProgramWindow::run(std::vector<std::string> argv) const {
  int fds[2];
  if (pipe(fds) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  const std::string name = argv[0];
  auto pid = spawn(std::move(argv), environment({"DISPLAY=" + display_}), fds[1]);
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::unexpected(pid.error());
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(*pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(name + " failed: " + out);
  return out;
}

namespace {

std::expected<void, std::string> done(const std::expected<std::string, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace

std::expected<void, std::string> ProgramWindow::keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", window_, "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return done(run(std::move(argv)));
}

std::expected<void, std::string> ProgramWindow::type(const std::string& text) const {
  return done(run({"xdotool", "windowfocus", "--sync", window_, "type", "--delay", "20", text}));
}

std::expected<void, std::string> ProgramWindow::click(int x, int y) const {
  return done(run({"xdotool", "mousemove", "--window", window_, "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
}

std::expected<void, std::string> ProgramWindow::screenshot(const std::filesystem::path& png) const {
  return done(run({"import", "-window", "root", png.string()}));
}

std::expected<int, std::string> ProgramWindow::colours(const std::filesystem::path& png) const {
  auto out = run({"identify", "-format", "%k", png.string()});
  if (!out) return std::unexpected(out.error());
  return std::atoi(out->c_str());
}

}  // namespace vorl::testing
