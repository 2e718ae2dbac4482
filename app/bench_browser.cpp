// How long a snapshot of a large page takes, call to decoded list, beside
// how fast the page can be read at all (its innerText through the script
// callback) and a bare listing script doing the same per-element reads
// without selectors or the results channel. A page of 10,000 rows, each a
// link and a button: 20,000 listed elements; and the cost per element at
// 2,500 rows, which should not grow with the page.
//
// The figures are steady enough to show a change: each side is timed only
// once the page is whole (loaded, every row in the document) and each has
// run once, so none pays for the first layout; a round times the three one
// after another, in an order that turns each round, and a ratio is taken
// within a round, so a machine's load shifting between rounds cancels out.
// The median round is the figure; the spread over the rounds is printed.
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

constexpr int kRounds = 11;
// innerText is over in a few hundredths of a second, where one late wake-up
// on a loaded machine weighs as much as the reading: a round times it this
// many times in a row and takes the mean.
constexpr int kInnerTextRepeats = 3;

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

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  on_worker(work);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// Each side's time and the two ratios, round by round.
struct Rounds {
  std::vector<double> snapshot, inner_text, listing, versus_inner_text, versus_listing;
  std::size_t fewest_listed = 0, most_listed = 0;
};

// Whether `path` is the view's document, loaded, with every row's link and
// button in it: a snapshot of less would be of another page.
bool page_whole(browser::BrowserView& view, const std::string& path, int rows) {
  const std::string probe = "location.pathname === '" + path + "' && document.readyState === 'complete' && " +
                            "document.querySelectorAll('a, button').length === " + std::to_string(2 * rows);
  auto answer = view.evaluate_value(probe, browser::ScriptWorld::Isolated, 10s);
  return answer && !answer->exception && answer->json == "true";
}

bool open_whole(browser::BrowserView& view, vorl::testing::FakeHttpServer& site, const std::string& path, int rows) {
  site.route(path, vorl::testing::Reply::text(200, rows_page(rows), "text/html"));
  bool whole = false;
  on_worker([&] {
    (void)browser::browser_open(site.url(path));
    (void)browser::browser_wait_for_navigation(60000);
    const auto deadline = Clock::now() + 60s;
    while (!(whole = page_whole(view, path, rows)) && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  });
  return whole;
}

Rounds measure(browser::BrowserView& view) {
  std::size_t listed = 0;
  const std::function<void()> sides[] = {
      [&] {
        auto list = browser::browser_snapshot();
        listed = list ? list->size() : 0;
      },
      [&] {
        for (int i = 0; i < kInnerTextRepeats; ++i) {
          (void)view.evaluate_value("document.body.innerText", browser::ScriptWorld::Isolated, 600s);
        }
      },
      [&] { (void)view.evaluate_value(kListing, browser::ScriptWorld::Isolated, 600s); },
  };
  for (const auto& side : sides) on_worker(side);  // warm: the first layout and the scripts' first runs
  Rounds r;
  r.fewest_listed = r.most_listed = listed;
  for (int round = 0; round < kRounds; ++round) {
    double times[3];
    for (int step = 0; step < 3; ++step) {
      const int side = (round + step) % 3;
      times[side] = seconds_of(sides[side]);
    }
    times[1] /= kInnerTextRepeats;
    r.snapshot.push_back(times[0]);
    r.inner_text.push_back(times[1]);
    r.listing.push_back(times[2]);
    r.versus_inner_text.push_back(times[0] / times[1]);
    r.versus_listing.push_back(times[0] / times[2]);
    r.fewest_listed = std::min(r.fewest_listed, listed);
    r.most_listed = std::max(r.most_listed, listed);
  }
  return r;
}

void print_time(const char* name, const std::vector<double>& times) {
  const Spread s = spread_of(times);
  std::printf("%s: %.3f s (rounds %.3f to %.3f)\n", name, s.median, s.low, s.high);
}

void print_ratio(const char* name, const std::vector<double>& ratios, double target) {
  const Spread s = spread_of(ratios);
  std::printf("ratio %s: %.2f (rounds %.2f to %.2f; target <= %g)\n", name, s.median, s.low, s.high, target);
}

std::vector<double> per_element(const std::vector<double>& times, std::size_t elements) {
  std::vector<double> out;
  for (double t : times) out.push_back(t / static_cast<double>(std::max<std::size_t>(elements, 1)));
  return out;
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

  constexpr int kLargeRows = 10'000, kSmallRows = 2'500;
  if (!open_whole(**view, site, "/rows10000", kLargeRows)) {
    std::fprintf(stderr, "the page of %d rows never was whole\n", kLargeRows);
    return 1;
  }
  const Rounds large = measure(**view);
  if (!open_whole(**view, site, "/rows2500", kSmallRows)) {
    std::fprintf(stderr, "the page of %d rows never was whole\n", kSmallRows);
    return 1;
  }
  const Rounds small = measure(**view);
  std::printf("elements listed: %zu to %zu (10,000 rows), %zu to %zu (2,500 rows), over %d rounds\n",
              large.fewest_listed, large.most_listed, small.fewest_listed, small.most_listed, kRounds);
  print_time("browser_snapshot", large.snapshot);
  print_time("innerText", large.inner_text);
  print_time("listing script", large.listing);
  print_ratio("snapshot_vs_innertext", large.versus_inner_text, 10);
  print_ratio("snapshot_vs_listing", large.versus_listing, 3);
  const double per_large = spread_of(per_element(large.snapshot, large.most_listed)).median;
  const double per_small = spread_of(per_element(small.snapshot, small.most_listed)).median;
  std::printf("cost per element: %.2f us (10,000 rows), %.2f us (2,500 rows), ratio %.2f (target <= 1.5)\n",
              per_large * 1e6, per_small * 1e6, per_small / per_large);
  // A snapshot that missed part of the page is no figure of it.
  const bool complete = large.fewest_listed == 2 * kLargeRows && small.fewest_listed == 2 * kSmallRows;
  if (!complete) std::fprintf(stderr, "a snapshot listed fewer elements than the page holds\n");
  *vorl::app::app_state().browser_webview->lock() = nullptr;
  pane->detach();
  gtk_widget_destroy(window);
  return complete ? 0 : 1;
}
