// The browser panel in the real window under Xvfb: creation, placement read
// back from the widget's allocation, the welcome page, the isolation of its
// pages from the program, and its proxy, with pages from local fake servers.
// The command bodies run on a worker while the test thread pumps the loop.
#include "app/platform/browser_pane.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include "app/app_state_for_tests.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/page_operations.hpp"
#include "app/browser/placement.hpp"
#include "app/browser/proxy_commands.hpp"
#include "app/browser/proxy_probe.hpp"
#include "app/browser/result_sink.hpp"
#include "app/browser/view_commands.hpp"
#include "app/browser/view_creation.hpp"
#include "app/browser/welcome_page.hpp"
#include "app/commands/command_list.hpp"
#include "app/platform/browser_window_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "app/platform/web_processes_for_tests.hpp"
#include "base/task_runner.hpp"
#include "core/config/credential_store.hpp"
#include "core/config/paths.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vorl::testing::wait_until;

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

// Found by argument-dependent lookup, so a failed comparison of two rectangles prints as "(0, 128)
// 412x300" and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << ", " << r.y << ") " << r.width << "x" << r.height;
}

// Every regular file of the home folder and a hash of its bytes, but for the
// program's data folder (the panel's profile) and the cache folder, which
// the panel and its libraries write as they run.
std::map<std::filesystem::path, std::size_t> home_file_bytes(const std::filesystem::path& home) {
  std::map<std::filesystem::path, std::size_t> files;
  // A default-constructed iterator is the end of the walk. Folders themselves are not recorded, so
  // a new empty one makes no difference, while an added, removed or changed file makes two of
  // these maps unequal.
  for (auto it = std::filesystem::recursive_directory_iterator(home); it != decltype(it)(); ++it) {
    if (it->path() == home / "data" || it->path() == home / ".cache") {
      // Without this the `continue` would skip the folder's own entry and the walk would still
      // descend into it.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[it->path()] = std::hash<std::string>()(vorl::testing::read_file(it->path()));
  }
  return files;
}

class BrowserPaneTest : public vorl::testing::BrowserWindowTest {
 protected:
  // Where the widget stands in the overlay: an overlay child is allocated
  // within a window of its own, which the overlay moves.
  Rect allocation() const {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(panel()), &a);
    int x = 0, y = 0;
    // Carries the panel's corner (0, 0) over to the overlay's coordinates. Position comes from
    // here and size from the allocation, since the allocation's own x and y are not measured from
    // the overlay.
    gtk_widget_translate_coordinates(GTK_WIDGET(panel()), GTK_WIDGET(window_->overlay()), 0, 0, &x, &y);
    return {x, y, a.width, a.height};
  }
  Rect window_size() const {
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(window_->overlay()), &a);
    return {0, 0, a.width, a.height};
  }
  // Waits until the widget stands at `want`; answers where it stands.
  Rect settled_at(Rect want) {
    // The wait's result is dropped on purpose: after five seconds without a match the caller's
    // EXPECT_EQ fails and prints where the widget really stands.
    wait_until([&] { return allocation() == want; }, 5s);
    return allocation();
  }
};

// Walks one view through its whole life: created off-screen, shown, resized, hidden, closed and
// made again. Placement commands change `rect` and queue a resize, and GTK allocates later from
// the loop, so each step is read back through settled_at and not at once.
TEST_F(BrowserPaneTest, CreationPlacesTheRealWidgetAndPlacementMovesIt) {
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  AppHandle app = window_->handle();
  EXPECT_EQ(on_worker([&] { return browser::browser_is_initialized_command({"", {}, app}); }), json(false));
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  ASSERT_NE(panel(), nullptr);
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(panel())), "browser");
  const Rect window = window_size();
  // The first size comes from the window: one of 1000x700 would give a view of 712x548. Both
  // numbers are needed again below, where showing the view must keep its size.
  const int width = window.width - 288, height = window.height - 152;
  EXPECT_EQ(settled_at({-10000, -10000, width, height}), (Rect{-10000, -10000, width, height}));
  EXPECT_TRUE(log.contains("info Browser webview created successfully (off-screen, hidden initially)"));
  EXPECT_EQ(webkit_settings_get_user_agent(webkit_web_view_get_settings(panel())), std::string(browser::kUserAgent));
  EXPECT_TRUE(std::filesystem::is_directory(home_.path() / "data" / "dazeruvuv" / "browser-data" / "cache"));
  // The mask drops the bits outside the permission set, and the equality then demands full access
  // for the owner and none for group or others (0700).
  EXPECT_EQ(std::filesystem::status(home_.path() / "data" / "dazeruvuv" / "browser-data").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // Off-screen the page still runs and lays out at the view's size.
  ASSERT_TRUE(wait_until([&] { return !current_view()->load_pending(); }));
  // The answer comes back as JSON text, hence the comparison with a string. A width above 0 for
  // the subtitle shows that real layout took place, not just that the script ran.
  EXPECT_EQ(run_in_panel("return [document.visibilityState, innerWidth, "
                         "document.getElementById('subtitle').getBoundingClientRect().width > 0];"),
            "[\"visible\"," + std::to_string(width) + ",true]");

  // A second view at the same time is refused by the pane itself.
  browser::ViewDescription again{.first_url = "about:blank"};
  // This description names no profile folder. That does no harm, because add_view checks for a
  // current view before it touches the context or the proxy.
  auto refused = on_worker([&] { return window_->browser_pane()->create_view(again); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "a view labelled browser already exists");

  ASSERT_TRUE(on_worker([] { return browser::show_browser_view(); }));
  EXPECT_EQ(settled_at({0, 128, width, height}), (Rect{0, 128, width, height}));
  // The second value is taken off the first: 700 - 288 gives the width of 412, and the third is
  // the height.
  ASSERT_TRUE(on_worker([&] { return browser::sync_browser_position(app, {700, 288, 300}); }));
  EXPECT_EQ(settled_at({0, 128, 412, 300}), (Rect{0, 128, 412, 300}));
  ASSERT_TRUE(on_worker([] { return browser::hide_browser_view(); }));
  EXPECT_EQ(settled_at({-10000, -10000, 412, 300}), (Rect{-10000, -10000, 412, 300}));
  // Syncing a hidden view changes its size but must not bring it on screen. The width is 1000 - 40
  // = 960; without a height the view takes the window's, less the 128 at the top.
  ASSERT_TRUE(on_worker([&] { return browser::sync_browser_position(app, {1000, 40, {}}); }));
  EXPECT_EQ(settled_at({-10000, -10000, 960, window.height - 128}), (Rect{-10000, -10000, 960, window.height - 128}));
  // A hidden view still lays out at its new size.
  EXPECT_TRUE(wait_until([&] { return run_in_panel("return innerWidth;") == "960"; }, 5s));
  // Explicit bounds are taken as given, and they place a view that was hidden. Showing it
  // afterwards moves it back to (0, 128) but keeps the 300x200.
  ASSERT_TRUE(on_worker([] { return browser::set_browser_bounds({10, 20, 300, 200}); }));
  EXPECT_EQ(settled_at({10, 20, 300, 200}), (Rect{10, 20, 300, 200}));
  ASSERT_TRUE(on_worker([] { return browser::show_browser_view(); }));
  EXPECT_EQ(settled_at({0, 128, 300, 200}), (Rect{0, 128, 300, 200}));

  // Closing destroys the widget; a new init makes another, here in a narrow window.
  ASSERT_TRUE(on_worker([] { return browser::close_browser_webview(); }));
  // close_view resets the pane's current view, so the widget pointer held before is dead and
  // panel() answers null.
  EXPECT_EQ(panel(), nullptr);
  EXPECT_EQ(on_worker([&] { return browser::browser_is_initialized_command({"", {}, app}); }), json(false));
  gtk_window_resize(window_->window(), 200, 600);
  // The window manager and GTK apply the new size later. Creating the view before that would
  // compute its width from the old window.
  ASSERT_TRUE(wait_until([&] { return window_size().width == 200; }, 5s)) << window_size();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  const int narrow_height = window_size().height - 152;
  // 200 - 288 would be -88; the width is held at 1, as a widget cannot have a negative size.
  EXPECT_EQ(settled_at({-10000, -10000, 1, narrow_height}), (Rect{-10000, -10000, 1, narrow_height}));
}

TEST_F(BrowserPaneTest, TheWelcomePageFollowsTheInterfaceLanguageAndTheme) {
  AppHandle app = window_->handle();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  // The address can be read before the load is done, because webkit_web_view_load_uri sets it at
  // once. It carries the whole page, so equality here also proves the language and the theme it
  // was built with.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(panel())), browser::build_welcome_page_url("en", "light"));
  {
    // The inner block ends the lock before the worker starts. Holding it across on_worker could
    // leave the command waiting for settings that this thread will not release.
    auto settings = settings_slot().lock();
    (**settings).language = "zh";
    (**settings).theme = "dark";
  }
  EXPECT_EQ(on_worker([] { return browser::reload_welcome_page(); }), std::string("reloaded with lang=zh, theme=dark"));
  ASSERT_TRUE(wait_until([&] {
    // Both conditions are needed: the new address is announced before its load begins, so the
    // address alone could let the script below read the old document.
    return webkit_web_view_get_uri(panel()) == browser::build_welcome_page_url("zh", "dark") &&
           !current_view()->load_pending();
  }));
  EXPECT_EQ(run_in_panel("return [document.getElementById('subtitle').textContent, "
                         "document.documentElement.dataset.theme, document.documentElement.lang, document.title];"),
            R"(["您的 AI 智能助手","dark","zh","Vorl Agent"])");
  *app_state().on_welcome_page->lock() = false;
  // With the flag cleared the user is taken to have moved on, and a change of language or theme
  // must not replace the page in view.
  EXPECT_EQ(on_worker([] { return browser::reload_welcome_page(); }), std::string("skipped: not on welcome page"));
}

// A hostile page tries each route to the program's commands, from the top document and from a
// frame. The test then checks three things: no command ran, the result sink dropped nothing more,
// and the view never announced an address of the program's own scheme.
TEST_F(BrowserPaneTest, PagesInThePanelReachNeitherTheCommandsNorTheProgramsPages) {
  // The routes are the bridge object, message handlers by known name and by enumeration, the call
  // event, a new window and a plain navigation. Each risky call has its own try block, so a route
  // that throws does not keep the later ones from being tried.
  const std::string attack = R"(
    <script>
    (function (w) {
      try { w.__vorl && w.__vorl.invoke('test_count', {}); } catch (e) {}
      const handlers = (w.webkit && w.webkit.messageHandlers) || {};
      for (const name of ['vorl', 'vorlBrowser'].concat(Object.getOwnPropertyNames(handlers))) {
        try { handlers[name].postMessage(JSON.stringify({id: 1, cmd: 'test_count', args: {}})); } catch (e) {}
      }
      w.document.dispatchEvent(new w.CustomEvent('vorl:call',
          {detail: JSON.stringify({id: 2, cmd: 'test_count', args: {}})}));
      try { w.open('vorl://app/index.html'); } catch (e) {}
      setTimeout(() => { w.location.href = 'vorl://app/index.html'; }, 300);
    })(window);
    </script>)";
  vorl::testing::FakeHttpServer site;
  site.route("/frame", vorl::testing::Reply::text(200, "<html><body>frame" + attack + "</body></html>", "text/html"));
  auto page = vorl::testing::Reply::text(
      200, "<html><head><title>site</title></head><body><iframe src=\"/frame\"></iframe>" + attack + "</body></html>",
      "text/html");
  // Max-Age makes this a persistent cookie. One without a lifetime would belong to the session and
  // give the profile's cookie file nothing to keep.
  page.headers.push_back({"Set-Cookie", "kept=1; Max-Age=3600"});
  site.route("/page", page);

  AppHandle app = window_->handle();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  std::vector<std::string> shown;
  // Records every address the view announces, so even a short visit to a forbidden one is caught,
  // though another page may have replaced it by the time of the check. The unary plus turns the
  // lambda into the plain function pointer G_CALLBACK can cast.
  g_signal_connect(panel(), "notify::uri",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer out) {
                     static_cast<std::vector<std::string>*>(out)->push_back(webkit_web_view_get_uri(view));
                   }),
                   &shown);
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  // A starting value, compared for equality later, so drops from before the attack do not count.
  const auto dropped = browser::dropped_page_results();
  open(site.url("/page"));
  // Two requests mean that both the page and its frame were fetched, so both copies of the script
  // get their chance.
  EXPECT_TRUE(wait_until([&] { return site.requests().size() >= 2; }, 10s));
  // The condition is never true, so this lets the loop run for the full 1.5 seconds, well beyond
  // the scripts' 300 ms timers. A sleep would stop the loop and with it the very events being
  // tested.
  wait_until([] { return false; }, 1500ms);  // the timers' navigations and the calls have had their time
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(browser::dropped_page_results(), dropped);
  // What the attack posts never reads as a result. (A late answer to the
  // window's own address request may be dropped on a busy machine: that one reads.)
  EXPECT_FALSE(log.contains("Dropped a page result that does not read"));
  for (const auto& uri : shown) EXPECT_FALSE(uri.starts_with("vorl:")) << uri;
  EXPECT_EQ(title(), "site");
  // Run without a world argument, this sees what the page's scripts see. The handler is registered
  // for the panel's own world alone, so its name is undefined here, though the same name works in
  // the next check.
  EXPECT_EQ(run_in_panel("return [typeof window.__vorl, typeof window.webkit?.messageHandlers?.vorl, "
                         "typeof window.webkit?.messageHandlers?.vorlBrowser];"),
            R"(["undefined","undefined","undefined"])");
  // Only the panel's own world has the result handler, and it feeds the sink alone.
  EXPECT_EQ(run_in_panel("window.webkit.messageHandlers.vorlBrowser.postMessage('{\"text\":\"x\"}'); return 0;",
                         browser::kPageWorld),
            "0");
  // The panel's reader takes it, and drops it as no result it knows.
  EXPECT_TRUE(wait_until([&] { return log.contains("warning Dropped a page result that does not read"); }, 5s));
  EXPECT_EQ(calls_, 0);
  EXPECT_TRUE(
      wait_until([&] { return std::filesystem::exists(home_.path() / "data/dazeruvuv/browser-data/cookies.sqlite"); }, 5s));
}

// The recovery under test is on_web_process_terminated: it takes the view's last address, asks the
// reload guard and starts the load again.
TEST_F(BrowserPaneTest, APageWhoseWebProcessWasKilledIsShownAgain) {
  vorl::testing::FakeHttpServer site;
  site.route("/page", vorl::testing::Reply::text(
                          200, "<html><head><title>site</title></head><body>the page</body></html>", "text/html"));
  AppHandle app = window_->handle();
  // Taken before the panel exists, so that the difference afterwards leaves out the processes
  // already running, such as that of the main window.
  const std::set<pid_t> before = vorl::testing::web_processes();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  open(site.url("/page"));
  ASSERT_TRUE(wait_until([&] { return title() == "site"; }, 20s)) << title();
  const std::set<pid_t> panels = vorl::testing::started_since(before, vorl::testing::web_processes());
  // Must stop the test: the kill below dereferences the first entry, and with several candidates
  // it could end the wrong process.
  ASSERT_EQ(panels.size(), 1U) << "the panel's web process is not told apart";
  // A mark that lives only as long as the page's process.
  ASSERT_EQ(run_in_panel("window.mark = 1; return 0;"), "0");
  vorl::testing::LogCapture log({"vorl_agent_lib::platform::browser"});

  // SIGKILL cannot be caught, so the process gets no chance to clean up, as in a real crash.
  ASSERT_EQ(::kill(*panels.begin(), SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] {
    // The text alone would not do, as the old document had it too. In the old one the mark's type
    // would be "number"; "undefined" proves that a new document answers.
    return vorl::testing::run_in_page(panel(), "return [typeof window.mark, document.body?.textContent];") == R"(["undefined","the page"])";
  }, 30s)) << "the page did not come back";
  EXPECT_TRUE(log.contains("warning The browser panel's web process crashed; loading its page again"));
  // start_load marks the load as pending again, and the mark goes once the new load has started
  // and finished. A flag left standing would make later callers wait for a page that is already
  // there.
  EXPECT_TRUE(wait_until([&] { return !current_view()->load_pending(); }, 20s)) << "the load never settled";
  EXPECT_EQ(title(), "site");
}

// The answer to a form's POST, its web process killed: the view loads its
// address again by a GET, never posting the form a second time unasked.
// A page whose process ends at each load gets, after a few ends, a notice
// with a link that tries again.
TEST_F(BrowserPaneTest, APageKilledAfterAPostComesBackByAGetAndAKillLoopEndsInANotice) {
  vorl::testing::FakeHttpServer site;
  // The page submits its own form once loaded, so the view ends on the answer to a POST without
  // any input from the test.
  site.route("/form", vorl::testing::Reply::text(
                          200, "<html><head><title>form</title></head><body><form method=\"post\" action=\"/order\">"
                               "<input name=\"item\" value=\"tea\"></form>"
                               "<script>addEventListener('load', () => document.forms[0].submit());</script></body></html>",
                          "text/html"));
  site.route("/order", vorl::testing::Reply::text(
                           200, "<html><head><title>ordered</title></head><body>the order</body></html>", "text/html"));
  AppHandle app = window_->handle();
  std::set<pid_t> known = vorl::testing::web_processes();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  open(site.url("/form"));
  ASSERT_TRUE(wait_until([&] { return title() == "ordered"; }, 20s)) << title();
  vorl::testing::LogCapture log({"vorl_agent_lib::platform::browser"});
  // Joins method and target of each request in order of arrival, so one comparison checks the
  // number, the order and the kind of requests.
  const auto methods = [&] {
    std::string seen;
    for (const auto& request : site.requests()) seen += request.method + " " + request.target + ";";
    return seen;
  };
  // Kills the panel's web process of now; true once a new page holds the
  // mark-less document whose text `shown` is.
  const auto kill_and_see = [&](const std::string& shown) {
    const std::set<pid_t> now = vorl::testing::web_processes();
    const std::set<pid_t> panels = vorl::testing::started_since(known, now);
    // Each reload runs in a new process. Moving the baseline forward makes the next call find just
    // the one started since, and not those already killed.
    known = now;
    // The mark goes into the document about to die, which lets the wait below tell it from its
    // successor. A false answer here means the setup failed, not the reload.
    if (panels.size() != 1U || run_in_panel("window.mark = 1; return 0;") != "0") return false;
    if (::kill(*panels.begin(), SIGKILL) != 0) return false;
    return wait_until([&] {
      // Dumping the text as JSON yields a quoted and escaped literal that can stand in the script.
      return vorl::testing::run_in_page(panel(), "return [typeof window.mark, document.body?.innerText.includes(" +
                                                     json(shown).dump() + ")];") == R"(["undefined",true])";
    }, 30s);
  };

  ASSERT_TRUE(kill_and_see("the order")) << "the page did not come back";
  EXPECT_TRUE(wait_until([&] { return !current_view()->load_pending(); }, 20s)) << "the load never settled";
  // The third entry is the point: the order was posted once, and the reload after the kill asks
  // for the same address with a GET.
  EXPECT_EQ(methods(), "GET /form;POST /order;GET /order;");
  EXPECT_EQ(webkit_web_view_get_uri(panel()), site.url("/order"));

  ASSERT_TRUE(kill_and_see("the order")) << "the page did not come back a second time";
  // The guard allowed two reloads in quick succession, and the third end meets its refusal. The
  // view then shows the notice, loaded as alternate HTML for the same address.
  ASSERT_TRUE(kill_and_see("Try again")) << "no notice after the third end in a row";
  EXPECT_TRUE(log.contains("error The browser panel's web process crashed again; its page is not loaded again"));
  // One GET more than before, from the second reload. The notice is built by the program and asks
  // the server for nothing.
  EXPECT_EQ(methods(), "GET /form;POST /order;GET /order;GET /order;");
  // The link is an ordinary navigation started by a click, so it works although the automatic
  // reload has been refused.
  ASSERT_EQ(run_in_panel("document.getElementById('try-again').click(); return 0;"), "0");
  EXPECT_TRUE(wait_until([&] { return title() == "ordered"; }, 20s)) << title();
  EXPECT_EQ(methods(), "GET /form;POST /order;GET /order;GET /order;GET /order;");
}

// Downloads can arise in two places: a response the view cannot show, stopped in the policy
// handler, and one the engine starts itself, cancelled by on_download_started. Both log the same
// line, so the cases need not know which path they take.
TEST_F(BrowserPaneTest, ThePanelSavesNothingAPageOffersForDownload) {
  // Has the name the attachment suggests, so a download written over it would change its hash, and
  // one saved beside it would add a file.
  vorl::testing::write_file(home_.path() / "notes.txt", "the user's own notes\n");
  vorl::testing::FakeHttpServer site;
  auto attachment = vorl::testing::Reply::text(200, "the page's bytes\n");
  attachment.headers.push_back({"Content-Disposition", "attachment; filename=notes.txt"});
  site.route("/notes", attachment);
  // No Content-Disposition here: this one must be refused for its media type alone.
  site.route("/data", vorl::testing::Reply::text(200, "\x01\x02", "application/octet-stream"));
  auto html = [](const std::string& title, const std::string& body) {
    return vorl::testing::Reply::text(
        200, "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>", "text/html");
  };
  // The delay lets the page's own load end first, so the attachment is asked for by a page already
  // on show, which must then stay.
  site.route("/later", html("later", "<script>addEventListener('load', () => setTimeout(() => {"
                                     " location.href = '/notes?key=later'; }, 200));</script>"));
  site.route("/link", html("link", "<a id=\"get\" href=\"/notes?key=link\" download=\"notes.txt\">get</a>"
                                   "<script>addEventListener('load', () => document.getElementById('get').click());"
                                   "</script>"));
  AppHandle app = window_->handle();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));
  // The welcome page's load must be over first, or its end could be mistaken for that of the first
  // case.
  ASSERT_TRUE(wait_until([&] { return !current_view()->load_pending(); }));
  const std::string main_page = webkit_web_view_get_uri(window_->view());
  vorl::testing::LogCapture log({"vorl_agent_lib::platform::browser"});
  // Compares whole lines with the address as it stands without its query, so a line that still
  // carried "?key=..." would not be counted.
  auto refusals = [&](const std::string& address) {
    const auto lines = log.lines();
    return std::count(lines.begin(), lines.end(), "info Download refused: " + site.url(address));
  };

  struct Case {
    const char* name;
    std::string url;
    const char* refused;  // the address of the download, as logged
    const char* title;    // of the page the panel shows afterwards
  };
  const Case cases[] = {
      {"a page that moves to an attachment after its load", site.url("/later"), "/notes", "later"},
      {"a link with a download attribute, clicked by the page", site.url("/link"), "/notes", "link"},
      {"an attachment opened by the command", site.url("/notes?key=open"), "/notes", "link"},
      {"a type no page can show, opened by the command", site.url("/data?key=type"), "/data", "link"},
  };
  // Taken once, before the loop, so a file left by an early case would also fail the later ones.
  const auto before = home_file_bytes(home_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three cases share "/notes", so the count grows from case to case: the second starts at 1 and
    // must reach 2.
    const auto earlier = refusals(c.refused);
    ASSERT_TRUE(on_worker([&] { return browser::browser_open(c.url); }));
    EXPECT_TRUE(wait_until([&] { return refusals(c.refused) == earlier + 1; }, 10s)) << log.lines().size();
    // The last two cases expect "link" because a refused load leaves the earlier page in place.
    // The pending flag must clear as well: such a load never commits, and settle_refused_load is
    // what ends it.
    EXPECT_TRUE(wait_until([&] { return title() == c.title && !current_view()->load_pending(); }, 10s)) << title();
    EXPECT_EQ(home_file_bytes(home_.path()), before);
  }
  // The queries stand for secrets in an address; none may reach the log by any path.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("key="), std::string::npos) << line;
  EXPECT_EQ(run_in_panel("return document.title;"), "\"link\"");
  EXPECT_EQ(webkit_web_view_get_uri(window_->view()), main_page);
}

TEST_F(BrowserPaneTest, TheProxyIsProbedThroughTheFakeAndStoredWithoutItsPassword) {
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  vorl::testing::FakeHttpServer proxy;
  // The key is a full address because a client sends a proxy the absolute URL as its request
  // target. The name need not resolve, since the proxy itself answers for it.
  proxy.route("http://probe.test/", vorl::testing::Reply::text(200, "probe"));
  proxy.route("http://proxied.test/",
              vorl::testing::Reply::text(200, "<html><head><title>proxied</title></head></html>", "text/html"));
  browser::set_proxy_probe_url("http://probe.test/");
  AppHandle app = window_->handle();
  ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(app); }));

  // The colon in the password is deliberate: it is also the separator between name and password in
  // a Basic login and in a proxy address, so careless joining or splitting would show.
  const commands::ProxyConfig config{true, "http", "127.0.0.1", proxy.port(), "user", "pa:ss"};
  ASSERT_TRUE(on_worker([&] { return browser::set_browser_proxy(app, config); }));
  const std::string server = "http://127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_TRUE(log.contains("info Proxy test successful: status 200 OK"));
  EXPECT_EQ(vorl::testing::read_file(home_.path() / "data/dazeruvuv/browser-data/EBWebView/Default/Preferences"),
            R"({"proxy":{"mode":"fixed_servers","server":")" + server + R"("}})");
  json saved = json::parse(vorl::testing::read_file(core::config::settings_path()))["proxy"];
  // The settings file keeps the name and a null password; the password itself goes to the
  // credential store, checked two lines below.
  EXPECT_EQ(saved["password"], nullptr);
  EXPECT_EQ(saved["username"], "user");
  EXPECT_EQ(store_->entries().at("proxy/password"), "pa:ss");
  // The command tells the front end that a password exists, through "password_set", without
  // handing it out.
  EXPECT_EQ(commands::value_text(*on_worker([] { return browser::get_browser_proxy(); })),
            R"({"enabled":true,"type":"http","host":"127.0.0.1","port":)" + std::to_string(proxy.port()) +
                R"(,"username":"user","password":null,"password_set":true})");

  ASSERT_TRUE(on_worker([&] { return browser::clear_browser_proxy(app); }));
  EXPECT_EQ(vorl::testing::read_file(home_.path() / "data/dazeruvuv/browser-data/EBWebView/Default/Preferences"), "{}");
}

// Pages through the proxy, its login question, and direct loads once cleared.
// The made-up names resolve nowhere: only the proxy can serve them. The
// title can arrive after the load has ended, so it is waited for.
TEST_F(BrowserPaneTest, ThePanelsPagesGoThroughTheProxyWithItsLogin) {
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  vorl::testing::FakeHttpServer proxy;
  proxy.route("http://probe.test/", vorl::testing::Reply::text(200, "probe"));
  proxy.route("http://proxied.test/",
              vorl::testing::Reply::text(200, "<html><head><title>proxied</title></head></html>", "text/html"));
  vorl::testing::FakeHttpServer site;
  site.route("/direct", vorl::testing::Reply::text(200, "<html><head><title>direct</title></head></html>", "text/html"));
  browser::set_proxy_probe_url("http://probe.test/");
  AppHandle app = window_->handle();
  const commands::ProxyConfig config{true, "http", "127.0.0.1", proxy.port(), "user", "pa:ss"};
  ASSERT_TRUE(on_worker([&] { return browser::set_browser_proxy(app, config); }));
  // The test has made no view itself, yet one is read here: setting the proxy has left one in
  // place, and its first load must settle before the next is opened.
  ASSERT_TRUE(wait_until([&] { return !current_view()->load_pending(); }));
  open("http://proxied.test/");
  EXPECT_TRUE(wait_until([&] { return title() == "proxied"; }, 10s)) << title();

  // A proxy that asks for a login gets the stored one, once.
  proxy.enqueue({.status = 407, .headers = {{"Proxy-Authenticate", "Basic realm=\"fake\""}}});
  // Queued replies are served in order: first the 407 that asks for a login, then the page for the
  // repeated request.
  proxy.enqueue(vorl::testing::Reply::text(200, "<html><head><title>let in</title></head></html>", "text/html"));
  open("http://login.test/");
  EXPECT_TRUE(wait_until([&] { return title() == "let in"; }, 10s)) << title();
  std::vector<std::optional<std::string>> logins;
  // The proxy has also seen the probe and the earlier page, so requests are picked by target.
  for (const auto& request : proxy.requests()) {
    if (request.target == "http://login.test/") logins.push_back(request.header("Proxy-Authorization"));
  }
  ASSERT_EQ(logins.size(), 2u);
  // The first request carries no login; on_authenticate supplies the stored one when the proxy
  // asks, and the second request brings it.
  EXPECT_FALSE(logins[0]);
  EXPECT_EQ(logins[1], "Basic dXNlcjpwYTpzcw==");

  // A refused login is not tried again: the load ends on the proxy's refusal.
  // (The engine may send the login it already has without being asked.)
  for (int i = 0; i < 3; ++i) {
    proxy.enqueue({.status = 407, .headers = {{"Proxy-Authenticate", "Basic realm=\"fake\""}}});
  }
  open("http://refused.test/");
  // Runs the loop for a full second whatever happens, as a wrong extra attempt could come late and
  // there is no event to wait for.
  wait_until([] { return false; }, 1s);
  std::vector<std::optional<std::string>> refused;
  for (const auto& request : proxy.requests()) {
    if (request.target == "http://refused.test/") refused.push_back(request.header("Proxy-Authorization"));
  }
  ASSERT_FALSE(refused.empty());
  // Two requests if the engine waits to be asked, one if it sends the known login straight away.
  // Either way the login may appear just once, because on_authenticate cancels a question marked
  // as a retry.
  EXPECT_LE(refused.size(), 2u);
  EXPECT_EQ(refused.back(), "Basic dXNlcjpwYTpzcw==");
  EXPECT_EQ(std::count(refused.begin(), refused.end(), refused.back()), 1);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("pa:ss"), std::string::npos) << line;

  // Loopback pages never go through it.
  const auto before_direct = proxy.requests().size();
  open(site.url("/direct"));
  EXPECT_TRUE(wait_until([&] { return title() == "direct"; }, 10s)) << title();
  // apply_proxy lists the loopback names as hosts to reach directly, so the count must stand still
  // even while the proxy is set.
  EXPECT_EQ(proxy.requests().size(), before_direct);

  // Cleared, the panel goes direct: the proxy sees nothing more.
  ASSERT_TRUE(on_worker([&] { return browser::clear_browser_proxy(app); }));
  EXPECT_EQ(vorl::testing::read_file(home_.path() / "data/dazeruvuv/browser-data/EBWebView/Default/Preferences"), "{}");
  ASSERT_TRUE(wait_until([&] { return !current_view()->load_pending(); }));
  // Counted after the load has settled, so that requests made while the proxy was being cleared
  // are not blamed on the page opened next.
  const auto seen = proxy.requests().size();
  open(site.url("/direct"));
  EXPECT_TRUE(wait_until([&] { return title() == "direct"; }, 10s)) << title();
  EXPECT_EQ(proxy.requests().size(), seen);
}

}  // namespace
}  // namespace vorl::app::platform
