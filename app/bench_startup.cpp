// Start-up cost of the program beside a bare GTK window with one web view
// loading a trivial page: time from exec to the first finished page load, and
// the resident memory of all their processes (web processes included) two
// seconds later. Runs itself under xvfb-run when there is no display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kBareMarker = "bare page loaded";
constexpr const char* kOurMarker = "Page loaded: vorl://app/index.html";
constexpr int kRounds = 3;

int run_bare_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::printf("%s\n", kBareMarker);
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html><body><p>Hello</p></body></html>", "about:blank");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

std::vector<std::string> self_args() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0, end; start < raw.size(); start = end + 1) {
    end = raw.find('\0', start);
    args.push_back(raw.substr(start, end - start));
  }
  return args;
}

void exec_under_xvfb() {
  std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24",
                                   fs::read_symlink("/proc/self/exe").string()};
  auto own = self_args();
  args.insert(args.end(), own.begin() + 1, own.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("VORL_XVFB_CHILD", "1", 1);
  execvp("xvfb-run", argv.data());
  std::perror("xvfb-run");
  std::exit(1);
}

// Resident kilobytes of `root` and every process below it.
long tree_rss_kib(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, long> rss;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) rss[pid] = std::atol(line.c_str() + 6);
    }
    children[parent].push_back(pid);
  }
  long total = 0;
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    total += rss[pid];
    for (pid_t child : children[pid]) todo.push_back(child);
  }
  return total;
}

struct Sample {
  double startup_ms;
  double rss_mib;
};

std::optional<Sample> measure(const std::vector<std::string>& command, const char* marker) {
  vorl::testing::TempDir home;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  auto started = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string seen;
  std::optional<Clock::time_point> loaded;
  auto deadline = started + 30s;
  // Reads the child's output until the marker, then keeps the pipe drained.
  auto pump = [&](Clock::time_point until) {
    while (Clock::now() < until) {
      pollfd fd{out[0], POLLIN, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (poll(&fd, 1, std::max(left, 1)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) return;
      if (!loaded) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(marker) != std::string::npos) {
          loaded = Clock::now();
          return;
        }
      }
    }
  };
  pump(deadline);
  std::optional<Sample> sample;
  if (loaded) {
    pump(*loaded + 2s);
    sample = Sample{std::chrono::duration<double, std::milli>(*loaded - started).count(),
                    static_cast<double>(tree_rss_kib(child)) / 1024.0};
  }
  kill(-child, SIGTERM);
  for (int i = 0; i < 50 && waitpid(child, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare_window();
  if (std::getenv("DISPLAY") == nullptr && std::getenv("VORL_XVFB_CHILD") == nullptr) exec_under_xvfb();

  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path program = self.parent_path() / "dazeruvuv";
  std::vector<std::string> ours = {program.string()};
  std::vector<std::string> bare = {self.string(), "--bare"};
  std::vector<double> our_ms, bare_ms, our_rss, bare_rss;
  for (int round = 0; round < kRounds; ++round) {
    auto a = measure(bare, kBareMarker);
    auto b = measure(ours, kOurMarker);
    if (!a || !b) {
      std::fprintf(stderr, "bench_startup: a window did not finish loading\n");
      return 1;
    }
    bare_ms.push_back(a->startup_ms);
    bare_rss.push_back(a->rss_mib);
    our_ms.push_back(b->startup_ms);
    our_rss.push_back(b->rss_mib);
  }
  std::printf("startup_time_ours: %.1f ms\n", median(our_ms));
  std::printf("startup_time_bare_webview: %.1f ms\n", median(bare_ms));
  std::printf("startup_rss_ours: %.1f MiB\n", median(our_rss));
  std::printf("startup_rss_bare_webview: %.1f MiB\n", median(bare_rss));
  std::printf("ratio startup_time: %.3f\n", median(our_ms) / median(bare_ms));
  std::printf("ratio startup_rss: %.3f\n", median(our_rss) / median(bare_rss));
  return 0;
}
