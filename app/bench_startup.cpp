// Start-up cost of the program beside two bare GTK windows loading a trivial
// page: one with a single web view, and one with two views as the program
// has them (the second with a profile of its own, off-screen, as the browser
// panel's view is made at start). Time from exec to the first finished page
// load, and the resident (RSS) and proportional (PSS) memory of all their
// processes, web processes included, a few seconds after every page of the
// window has loaded. PSS counts the pages the processes share once, so it is
// the figure the ratios' goals read. Runs itself under xvfb-run when there is
// no display.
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

#include "app/browser/geometry.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kBareMarker = "bare page loaded";
constexpr const char* kOurMarker = "Page loaded: vorl://app/index.html";
// The browser panel's view exists and has been told its first page.
constexpr const char* kOurPanelMarker = "Browser webview created successfully";
constexpr const char* kTrivialPage = "<html><body><p>Hello</p></body></html>";
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr int kRounds = 3;
// After the last marker: the panel's page loads and draws meanwhile.
constexpr auto kSettle = 3s;

int pages_loading = 0;

void on_bare_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || --pages_loading != 0) return;
  std::printf("%s\n", kBareMarker);
  std::fflush(stdout);
}

WebKitWebView* bare_view(WebKitWebContext* context) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bare_load_changed), nullptr);
  ++pages_loading;
  return view;
}

// The second view's own profile, as the browser panel's, in the home the
// bench gave the window.
WebKitWebContext* second_profile() {
  const fs::path dir = fs::path(g_get_home_dir()) / "second-view";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", (dir / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

gboolean place_off_screen(GtkOverlay*, GtkWidget*, GdkRectangle* allocation, gpointer) {
  namespace browser = vorl::app::browser;
  const browser::ViewSize size = browser::creation_size({kWindowWidth, kWindowHeight});
  *allocation = {static_cast<int>(browser::kOffScreen.x), static_cast<int>(browser::kOffScreen.y), size.width,
                 size.height};
  return TRUE;
}

int run_bare_window(int views) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GtkWidget* overlay = gtk_overlay_new();
  WebKitWebView* view = bare_view(webkit_web_context_get_default());
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  webkit_web_view_load_html(view, kTrivialPage, "about:blank");
  if (views == 2) {
    WebKitWebView* second = bare_view(second_profile());
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(place_off_screen), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(second));
    webkit_web_view_load_html(second, kTrivialPage, "about:blank");
  }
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

struct Memory {
  double rss_mib = 0;
  double pss_mib = 0;
};

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) children[std::atoi(line.c_str() + 5)].push_back(pid);
    }
  }
  std::vector<pid_t> tree;
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    tree.push_back(pid);
    for (pid_t child : children[pid]) todo.push_back(child);
  }
  return tree;
}

// The tree's resident and proportional set sizes, summed.
Memory tree_memory(pid_t root) {
  long rss_kib = 0;
  long pss_kib = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream rollup(fs::path("/proc") / std::to_string(pid) / "smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Rss:")) rss_kib += std::atol(line.c_str() + 4);
      if (line.starts_with("Pss:")) pss_kib += std::atol(line.c_str() + 4);
    }
  }
  return {static_cast<double>(rss_kib) / 1024.0, static_cast<double>(pss_kib) / 1024.0};
}

struct Sample {
  double startup_ms;
  Memory memory;
};

// The time is the first marker's; the memory is read kSettle after the last.
std::optional<Sample> measure(const std::vector<std::string>& command, const std::vector<std::string>& markers) {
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
  std::vector<Clock::time_point> seen_at;
  auto deadline = started + 60s;
  auto all_seen = [&] { return seen_at.size() == markers.size(); };
  // Reads the child's output until every marker has shown, then keeps the
  // pipe drained.
  auto pump = [&](Clock::time_point until) {
    while (Clock::now() < until) {
      pollfd fd{out[0], POLLIN, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (poll(&fd, 1, std::max(left, 1)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) return;
      if (all_seen()) continue;
      seen.append(buffer, static_cast<size_t>(n));
      while (!all_seen() && seen.find(markers[seen_at.size()]) != std::string::npos) seen_at.push_back(Clock::now());
      if (all_seen()) return;
    }
  };
  pump(deadline);
  std::optional<Sample> sample;
  if (all_seen()) {
    pump(seen_at.back() + kSettle);
    sample = Sample{std::chrono::duration<double, std::milli>(seen_at.front() - started).count(), tree_memory(child)};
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

// One window's samples, each figure its median over the rounds.
struct Figures {
  std::vector<double> ms, rss, pss;
  void add(const Sample& sample) {
    ms.push_back(sample.startup_ms);
    rss.push_back(sample.memory.rss_mib);
    pss.push_back(sample.memory.pss_mib);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare_window(1);
  if (argc > 1 && std::string(argv[1]) == "--bare-two-views") return run_bare_window(2);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("VORL_XVFB_CHILD") == nullptr) exec_under_xvfb();

  fs::path self = fs::read_symlink("/proc/self/exe");
  fs::path program = self.parent_path() / "dazeruvuv";
  const std::vector<std::string> ours = {program.string()};
  const std::vector<std::string> one_view = {self.string(), "--bare"};
  const std::vector<std::string> two_views = {self.string(), "--bare-two-views"};
  Figures our, one, two;
  for (int round = 0; round < kRounds; ++round) {
    auto a = measure(one_view, {kBareMarker});
    auto b = measure(two_views, {kBareMarker});
    auto c = measure(ours, {kOurMarker, kOurPanelMarker});
    if (!a || !b || !c) {
      std::fprintf(stderr, "bench_startup: a window did not finish loading\n");
      return 1;
    }
    one.add(*a);
    two.add(*b);
    our.add(*c);
  }
  std::printf("startup_time_ours: %.1f ms\n", median(our.ms));
  std::printf("startup_time_bare_webview: %.1f ms\n", median(one.ms));
  std::printf("startup_time_bare_two_views: %.1f ms\n", median(two.ms));
  std::printf("startup_rss_ours: %.1f MiB\n", median(our.rss));
  std::printf("startup_rss_bare_webview: %.1f MiB\n", median(one.rss));
  std::printf("startup_rss_bare_two_views: %.1f MiB\n", median(two.rss));
  std::printf("startup_pss_ours: %.1f MiB\n", median(our.pss));
  std::printf("startup_pss_bare_webview: %.1f MiB\n", median(one.pss));
  std::printf("startup_pss_bare_two_views: %.1f MiB\n", median(two.pss));
  std::printf("ratio startup_time: %.3f\n", median(our.ms) / median(one.ms));
  std::printf("ratio startup_rss: %.3f\n", median(our.rss) / median(one.rss));
  std::printf("ratio startup_rss_two_views: %.3f\n", median(our.rss) / median(two.rss));
  std::printf("ratio startup_pss: %.3f\n", median(our.pss) / median(one.pss));
  // The goal, 1.2: the program beside a window with the same two views.
  std::printf("ratio startup_pss_two_views: %.3f\n", median(our.pss) / median(two.pss));
  return 0;
}
