// How long a snapshot of a large page takes, call to decoded list, beside
// how fast the page can be read at all (its innerText through the script
// callback) and a bare listing script doing the same per-element reads
// without selectors or the results channel. A page of 10,000 rows, each a
// link and a button: 20,000 listed elements; and the cost per element at
// 2,500 rows, which should not grow with the page.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/page_operations.hpp"
#include "app/browser/page_results.hpp"
#include "app/browser/page_script.hpp"
#include "app/platform/browser_pane.hpp"
#include "app/platform/display_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace browser = vorl::app::browser;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

// The same reads as a snapshot's entries, gathered and handed back as one text.
constexpr const char* kListing = R"JS((function () {
  const found = document.querySelectorAll('a, button');
  const out = [];
  for (let i = 0; i < found.length; i++) {
    const el = found[i];
    const box = el.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) continue;
    out.push({ref: 'e' + (i + 1), tag: el.tagName.toLowerCase(), type: el.type || el.getAttribute('role') || null,
              name: el.name || el.placeholder || el.getAttribute('aria-label') || null, value: null,
              url: el.hasAttribute('href') ? el.getAttribute('href') : null,
              text: el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('data-tooltip') ||
                    (el.innerText || '').trim().substring(0, 100)});
  }
  return JSON.stringify(out);
})())JS";

std::string rows_page(int rows) {
  std::string body = "<!doctype html><html><head><title>rows</title></head><body><table>";
  for (int i = 0; i < rows; ++i) {
    body += "<tr><td><a href=\"/item/" + std::to_string(i) + "\">item " + std::to_string(i) +
            "</a></td><td><button>open " + std::to_string(i) + "</button></td></tr>";
  }
  return body + "</table></body></html>";
}

// Runs `work` on a worker while this thread turns the window's loop.
template <typename F>
void on_worker(F work) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
  });
  vorl::testing::wait_until([&] { return done.load(); }, 600s);
  worker.join();
}

double median_seconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    on_worker(work);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

struct Timings {
  double snapshot = 0, inner_text = 0, listing = 0;
  std::size_t elements = 0;
};

Timings measure(browser::BrowserView& view, vorl::testing::FakeHttpServer& site, int rows) {
  const std::string path = "/rows" + std::to_string(rows);
  site.route(path, vorl::testing::Reply::text(200, rows_page(rows), "text/html"));
  on_worker([&] {
    (void)browser::browser_open(site.url(path));
    (void)browser::browser_wait_for_navigation(60000);
  });
  Timings t;
  t.snapshot = median_seconds([&] { auto list = browser::browser_snapshot();
    t.elements = list ? list->size() : 0; });
  t.inner_text = median_seconds(
      [&] { (void)view.evaluate_value("document.body.innerText", browser::ScriptWorld::Isolated, 600s); });
  t.listing = median_seconds([&] { (void)view.evaluate_value(kListing, browser::ScriptWorld::Isolated, 600s); });
  return t;
}

}  // namespace

int main() {
  if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  vorl::base::log::get(browser::kBrowserLogTarget)->set_level(spdlog::level::warn);
  vorl::testing::TempDir profile;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkOverlay* overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay), gtk_label_new(""));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(overlay));
  gtk_widget_show_all(window);
  auto pane = vorl::app::platform::BrowserPane::create(overlay);
  browser::install_page_results();
  browser::ViewDescription description{.first_url = "about:blank", .scripts = browser::page_user_scripts(),
                                       .user_agent = "bench", .data_dir = profile.path(), .proxy_uri = {},
                                       .proxy_login = {}, .x = 0, .y = 0, .width = 1200, .height = 800};
  auto view = pane->create_view(description);
  if (!view) {
    std::fprintf(stderr, "no view: %s\n", view.error().c_str());
    return 1;
  }
  *vorl::app::app_state().browser_webview->lock() = *view;
  vorl::testing::FakeHttpServer site;

  const Timings large = measure(**view, site, 10'000);
  const Timings small = measure(**view, site, 2'500);
  std::printf("elements listed: %zu (10,000 rows), %zu (2,500 rows)\n", large.elements, small.elements);
  std::printf("browser_snapshot: %.3f s\n", large.snapshot);
  std::printf("innerText: %.3f s\n", large.inner_text);
  std::printf("listing script: %.3f s\n", large.listing);
  std::printf("ratio snapshot_vs_innertext: %.2f (target <= 10)\n", large.snapshot / large.inner_text);
  std::printf("ratio snapshot_vs_listing: %.2f (target <= 3)\n", large.snapshot / large.listing);
  const double per_large = large.snapshot / static_cast<double>(std::max<std::size_t>(large.elements, 1));
  const double per_small = small.snapshot / static_cast<double>(std::max<std::size_t>(small.elements, 1));
  std::printf("cost per element: %.2f us (10,000 rows), %.2f us (2,500 rows), ratio %.2f (target <= 1.5)\n",
              per_large * 1e6, per_small * 1e6, per_small / per_large);
  *vorl::app::app_state().browser_webview->lock() = nullptr;
  pane->detach();
  gtk_widget_destroy(window);
  return 0;
}
