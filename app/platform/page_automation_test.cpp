// Browser automation in the real window under Xvfb: the page script's
// behaviour, the page commands end to end, request identity, what a page
// cannot forge or learn, and the browser tool, on pages from a local server.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "agent/agent_error.hpp"
#include "app/app_handle.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/page_operations.hpp"
#include "app/browser/page_script.hpp"
#include "app/browser/view_commands.hpp"
#include "app/browser/view_creation.hpp"
#include "app/platform/browser_window_for_tests.hpp"
#include "app/tools/tool_factories.hpp"
#include "core/tools/tool_sets.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/log_capture.hpp"

namespace vorl::app::platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vorl::testing::Reply;
using vorl::testing::wait_until;

// Title and body go in as they are, without escaping, so a case can pass markup, inline handlers
// and whole scripts as its body.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
         "</body></html>";
}

// Runs each test against a browser view that SetUp has already created in the test window. Tests
// mostly go through call() for the program's commands and through run_in_panel() for scripts that
// look at the page from its own side.
class PageAutomationTest : public vorl::testing::BrowserWindowTest {
 protected:
  void SetUp() override {
    BrowserWindowTest::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function alone, so it has
    // to be asked about here before window_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    store_app_handle(window_->handle());
    ASSERT_TRUE(on_worker([&] { return browser::create_browser_webview(window_->handle()); }));
  }
  // The stored handle would keep this window, and its page's calls into
  // this test's dispatcher, alive past the test.
  void TearDown() override {
    store_app_handle(AppHandle());
    BrowserWindowTest::TearDown();
  }

  // A program command run as the dispatcher runs it: its JSON answer as
  // text, or "error: " and its error text.
  std::string call(const std::string& name, const json& args = json::object()) {
    // The command is looked up by its exact name and the first match answers. A name that is not
    // found fails the test and gives an empty text, which matches none of the expected answers
    // either.
    for (const auto& entry : commands::program_commands()) {
      if (entry.name != name) continue;
      AppHandle app = window_->handle();
      auto reply = on_worker([&] { return entry.run({entry.name, args, app}); });
      // The answer stays JSON text, so a string arrives with its quotes: a title of pressed is
      // compared as "pressed" in quotes, while null and true come bare. Expected URLs go through
      // json(...).dump() for the same reason.
      return reply ? commands::value_text(*reply) : "error: " + reply.error();
    }
    ADD_FAILURE() << name << " is no command";
    return "";
  }

  // Serves `html` at `path`, opens it and waits for it to load and for the
  // page script to answer from it: a load asked for while the panel's first
  // page is still coming can settle before the new document, with the
  // script in it, has replaced the empty one.
  void show(const std::string& path, const std::string& html) {
    site_.route(path, Reply::text(200, html, "text/html; charset=utf-8"));
    ASSERT_EQ(call("browser_open", {{"url", site_.url(path)}}), "null");
    ASSERT_EQ(call("browser_wait_for_navigation", {{"timeoutMs", static_cast<std::uint32_t>(vorl::testing::patient(30s).count())}}), "true");
    ASSERT_TRUE(wait_until([&] { return call("browser_get_url") == json(site_.url(path)).dump(); }, 30s))
        << "the page script does not answer from " << path;
  }

  // Gives the listed refs in order, each followed by a space, as in "e1 e2 e3 ". The snapshot
  // behind it also sets up the refs that later clicks and readings resolve, which is why some
  // cases call this and drop the result.
  std::string refs() {
    json list = json::parse(call("browser_snapshot"));
    std::string out;
    for (const auto& element : list) out += element["ref"].get<std::string>() + " ";
    return out;
  }

  vorl::testing::FakeHttpServer site_;
};

// The cases run one after another in the same view, each on a page of its own, and a check starts
// once show() has seen the script answer from that page.
TEST_F(PageAutomationTest, ThePageScriptKeepsNavigationInTheViewAndListsWhatCanBeUsed) {
  const std::string long_label(300, 'L');
  struct Case {
    const char* name;
    std::string body;
    // Run in the page's world after the page is shown; answers JSON text.
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"a hidden first match uses up e1",
       R"(<button style="display:none">hidden</button><a href="/x">link</a>)",
       [this] {
         // The hidden button takes e1 without being listed, so the link is e2. Reading the
         // unlisted e1 gives the "ERROR: ..." text as an ordinary result, not as a command error,
         // and a leading @ on a ref is accepted.
         EXPECT_EQ(refs(), "e2 ");
         EXPECT_EQ(call("browser_get_text", {{"refElem", "e1"}}), R"("ERROR: Element e1 not found")");
         EXPECT_EQ(call("browser_get_text", {{"refElem", "@e2"}}), R"("link")");
       }},
      {"cuts and labels",
       "<button aria-label=\"" + long_label + "\">b</button><a href=\"rel/x\">" + std::string(150, 'T') +
           "</a><textarea>" + std::string(80, 'v') +
           "</textarea><input aria-label=\"Search\" placeholder=\"Query\">",
       [this, &long_label] {
         json list = json::parse(call("browser_snapshot"));
         ASSERT_EQ(list.size(), 4u);
         // The aria-label keeps all its 300 characters, while the link's own text of 150 is cut to
         // 100 and the textarea's value of 80 to 50.
         EXPECT_EQ(list[0]["text"], long_label);
         EXPECT_EQ(list[1]["text"], std::string(100, 'T'));
         // The href is listed as the page wrote it, not resolved against the page's address, and a
         // link has no value key at all.
         EXPECT_EQ(list[1]["url"], "rel/x");
         EXPECT_FALSE(list[1].contains("value"));
         EXPECT_EQ(list[2]["value"], std::string(50, 'v'));
         // This input has no name attribute, so its placeholder stands in as the name, while the
         // aria-label becomes the text.
         EXPECT_EQ(list[3]["name"], "Query");
         EXPECT_EQ(list[3]["text"], "Search");
       }},
      {"a link aimed elsewhere opens in the view",
       R"(<a id="out" href="/dest?blank" target="_blank">out</a>)",
       [this] {
         (void)refs();
         // The link asks for a new window through target="_blank"; the address of this same view
         // must change instead, query included.
         EXPECT_EQ(call("browser_click", {{"refElem", "e1"}}), "null");
         EXPECT_TRUE(wait_until([&] { return call("browser_get_url") == json(site_.url("/dest?blank")).dump(); }, 10s));
       }},
      {"a middle press follows a #top link",
       R"(<a id="top" href="#top" target="_blank">top</a>)",
       [this] {
         // Button 1 is the middle button. dispatchEvent runs its listeners before it returns, so
         // the hash read in the next statement already shows what the press did.
         EXPECT_EQ(run_in_panel("document.getElementById('top').dispatchEvent(new MouseEvent('mousedown',"
                                  " {button: 1, bubbles: true})); return location.hash;"),
                   R"("#top")");
       }},
      {"window.open navigates in place and returns null",
       R"(<p>opener</p>)",
       [this] {
         // A javascript: address and an empty one both give null, and the page is still there to
         // answer the next script.
         EXPECT_EQ(run_in_panel("return [window.open('javascript:alert(1)'), window.open(''), "
                                  "typeof window._original_open];"),
                   R"([null,null,"function"])");
         // The call returns null at once and the navigation follows later, so the new address is
         // polled for.
         EXPECT_EQ(run_in_panel("return window.open('/opened', '_blank');"), "null");
         EXPECT_TRUE(wait_until([&] { return call("browser_get_url") == json(site_.url("/opened")).dump(); }, 10s));
       }},
      {"an article of exactly 100 characters is passed over",
       "<nav>menu</nav><article>" + std::string(100, 'a') + "</article><main>" + std::string(120, 'm') +
           "</main>",
       [this] {
         // The article's 100 characters are not enough to be chosen, so the content comes from the
         // main part with its 120; the menu text is left out as well.
         EXPECT_EQ(call("browser_get_content"), json(std::string(120, 'm')).dump());
       }},
      {"without semantic parts the body is read without its side parts",
       "<header>head</header><nav>menu</nav><p>kept text</p><script>var x = 1;</script><footer>foot</footer>",
       [this] { EXPECT_EQ(call("browser_get_content"), R"("kept text")"); }},
      {"a thread row goes to its thread",
       R"(<table><tr role="row" onclick="document.title='clicked'"><td><span data-thread-id="#thread-f:123">mail</span></td></tr></table>)",
       [this] {
         (void)refs();
         // The number after the colon in "#thread-f:123" ends up in the hash as "#inbox/123". The
         // title stays "row", which shows that the row's own onclick, which would set "clicked",
         // did not run.
         EXPECT_EQ(call("browser_click", {{"refElem", "e1"}}), "null");
         EXPECT_EQ(run_in_panel("return [location.hash, document.title];"), R"(["#inbox/123","row"])");
       }},
      {"UP scrolls down",
       R"(<div style="height:5000px">tall</div>)",
       [this] {
         // The direction is compared with case, so "UP" does not count as up and moves the page
         // down to 500. The lowercase "up" then brings it back to 0.
         EXPECT_EQ(call("browser_scroll", {{"direction", "UP"}}), "null");
         EXPECT_TRUE(wait_until([&] { return run_in_panel("return scrollY;") == "500"; }, 5s));
         EXPECT_EQ(call("browser_scroll", {{"direction", "up"}}), "null");
         EXPECT_TRUE(wait_until([&] { return run_in_panel("return scrollY;") == "0"; }, 5s));
       }},
      {"ids that need escaping still resolve",
       R"(<button id=":r1:" onclick="document.title += '1'">one</button><button id="a.b" onclick="document.title += '2'">two</button><button id="1abc" onclick="document.title += '3'">three</button>)",
       [this] {
         // None of these ids can be put behind a # in a selector unescaped: "#a.b", for one, would
         // mean id a with class b.
         EXPECT_EQ(refs(), "e1 e2 e3 ");
         for (const char* ref : {"e1", "e2", "e3"}) EXPECT_EQ(call("browser_click", {{"refElem", ref}}), "null");
         // The title starts as "ids" and each button adds its digit, so "ids123" proves that every
         // ref reached its own button, once and in order.
         EXPECT_EQ(call("browser_get_title"), R"("ids123")");
       }},
      {"repeated siblings of mixed tags each resolve to their own element",
       R"(<div><span>s</span><button>b1</button><span>t</span><button>b2</button></div>)"
       R"(<ul><li><a href="/1">l1</a></li><li><a href="/2">l2</a><i>i</i><a href="/3">l3</a></li></ul><button>b3</button>)",
       [this] {
         // Here an element's place among all its siblings differs from its place among those of
         // its tag: b2 is the fourth child but the second button, l3 the third child but the
         // second link. A path that mixed the two counts would read another element's text.
         json list = json::parse(call("browser_snapshot"));
         std::string texts;
         for (const auto& element : list) {
           texts += element["text"].get<std::string>() + " ";
           EXPECT_EQ(call("browser_get_text", {{"refElem", element["ref"]}}), element["text"].dump());
         }
         EXPECT_EQ(texts, "b1 b2 l1 l2 l3 b3 ");
       }},
      {"a second run changes nothing",
       R"(<button>b</button>)",
       [this] {
         EXPECT_EQ(refs(), "e1 ");
         const std::string before = run_in_panel("return String(window.open);");
         // The two scripts live in different worlds: the guard runs in the page's own, where it
         // replaces window.open, and the helper in kPageWorld. The added return gives run_in_panel
         // a value to answer with.
         run_in_panel(std::string(browser::open_guard_script()) + "; return 0;");
         run_in_panel(std::string(browser::helper_script()) + "; return 0;", browser::kPageWorld);
         EXPECT_EQ(run_in_panel("return String(window.open);"), before);
         // The map still holds the one entry made by refs() above, so running the helper again did
         // not start it afresh.
         EXPECT_EQ(run_in_panel("return VORL_BROWSER._refMap.length;", browser::kPageWorld), "1");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The thread case needs the title "row" to show that it did not change, and the id case builds
    // on "ids"; the remaining cases do not look at the title.
    const std::string title = std::string(c.name).starts_with("a thread") ? "row" : "ids";
    // A path of its own for each case keeps the address check in show() from being met by the page
    // of the case before.
    show("/case" + std::to_string(++n), page(title, c.body));
    c.check();
  }
}

TEST_F(PageAutomationTest, TheCommandsDriveThePageAndReportWhatHappened) {
  // The page records what the commands do to it: the button changes the title, the script counts
  // the textarea's events, the tall block leaves room to scroll, and a paragraph added after 300
  // ms gives the element wait something to wait for.
  site_.route("/form",
              Reply::text(200,
                          page("form", R"(<button onclick="document.title='pressed'">press</button>
<textarea id="t"></textarea><div style="height:3000px"></div>
<script>
  window.counts = {input: 0, change: 0, keydown: 0, keyup: 0};
  const t = document.getElementById('t');
  for (const kind of Object.keys(window.counts)) t.addEventListener(kind, () => window.counts[kind]++);
  setTimeout(() => { const late = document.createElement('p'); late.id = 'late'; late.textContent = 'late';
                     document.body.appendChild(late); }, 300);
</script>)"),
                          "text/html; charset=utf-8"));
  site_.route("/second", Reply::text(200, page("second", "<p>second page</p>"), "text/html"));
  Reply slow = Reply::text(200, page("slow", "<p>slow</p>"), "text/html");
  // Holding back the first piece of the body for 1.5 s makes the navigation wait further down last
  // measurably long.
  slow.body.front().pause_before = 1500ms;
  site_.route("/slow", slow);

  ASSERT_EQ(call("browser_open", {{"url", site_.url("/form")}}), "null");
  EXPECT_EQ(call("browser_wait_for_navigation", {{"timeoutMs", static_cast<std::uint32_t>(vorl::testing::patient(10s).count())}}), "true");
  // The wait ends when the element comes, long before its own limit.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("browser_wait_for_element", {{"selector", "#late"}, {"timeoutMs", static_cast<std::uint32_t>(vorl::testing::patient(10s).count())}}),
            "true");
  EXPECT_LT(std::chrono::steady_clock::now() - start, vorl::testing::patient(2s));

  // The snapshot numbers the button e1 and the textarea e2; the click and the fill below rely on
  // those refs.
  json list = json::parse(call("browser_snapshot"));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0]["tag"], "button");
  EXPECT_EQ(call("browser_click", {{"refElem", "e1"}}), "null");
  EXPECT_EQ(call("browser_get_title"), R"("pressed")");

  // Newline, double quotes, backslash and apostrophe would each end or change a script's string
  // literal if pasted in raw, so the text has to come back exactly as it was sent.
  const std::string text = "l1\nl2 \"q\" \\ '\xE2\x80\xA8";
  EXPECT_EQ(call("browser_fill", {{"refElem", "@e2"}, {"text", text}}), "null");
  EXPECT_EQ(call("browser_get_text", {{"refElem", "e2"}}), json(text).dump());
  // Setting a value from script fires no events by itself, so these counts come from the fill:
  // input twice, and change, keydown and keyup once each.
  EXPECT_EQ(json::parse(run_in_panel("return [document.getElementById('t').value, window.counts];")),
            json::array({text, {{"input", 2}, {"change", 1}, {"keydown", 1}, {"keyup", 1}}}));
  // The ref carries quotes and script text and must be looked up as plain text, so the error
  // repeats it whole. Unlike a reading, a fill turns the page's "ERROR: ..." into a command error,
  // hence both prefixes.
  EXPECT_EQ(call("browser_fill", {{"refElem", "e3'); alert(1); ('"}, {"text", "x"}}),
            "error: ERROR: Element e3'); alert(1); (' not found");

  EXPECT_EQ(call("browser_scroll", {{"direction", "down"}}), "null");
  EXPECT_TRUE(wait_until([&] { return run_in_panel("return scrollY;") == "500"; }, 5s));
  EXPECT_EQ(call("browser_get_url"), json(site_.url("/form")).dump());

  ASSERT_EQ(call("browser_open", {{"url", site_.url("/second")}}), "null");
  EXPECT_EQ(call("browser_wait_for_navigation"), "true");
  EXPECT_EQ(call("browser_get_content"), R"("second page")");
  // The history holds /form and then /second, so back and forward lead between these two.
  EXPECT_EQ(call("browser_back"), "null");
  EXPECT_EQ(call("browser_wait_for_navigation"), "true");
  EXPECT_TRUE(wait_until([&] { return call("browser_get_url") == json(site_.url("/form")).dump(); }, 5s));
  EXPECT_EQ(call("browser_forward"), "null");
  EXPECT_TRUE(wait_until([&] { return call("browser_get_url") == json(site_.url("/second")).dump(); }, 5s));

  EXPECT_EQ(call("browser_wait_for_text", {{"text", "never \"here\""}, {"timeoutMs", 300u}}),
            "error: Timeout waiting for text 'never \"here\"'");
  // A limit of 0 still looks at the page once: the missing element times out, while the text that
  // is already there, just below, is found.
  EXPECT_EQ(call("browser_wait_for_element", {{"selector", "#none"}, {"timeoutMs", 0u}}),
            "error: Timeout waiting for element '#none'");
  EXPECT_EQ(call("browser_wait_for_text", {{"text", "second"}, {"timeoutMs", 0u}}), "true");

  ASSERT_EQ(call("browser_open", {{"url", site_.url("/slow")}}), "null");
  const auto slow_start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("browser_wait_for_navigation"), "true");
  // The clock starts after browser_open has returned, when part of the 1.5 s may be over, so the
  // check asks for 1 s.
  EXPECT_GE(std::chrono::steady_clock::now() - slow_start, 1s);
  EXPECT_EQ(call("browser_get_title"), R"("slow")");

  // Refused are an address without a scheme, one without a host, and schemes other than http and
  // https, the program's own among them.
  for (const char* refused : {"news", "http://", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x",
                              "vorl://app/"}) {
    EXPECT_TRUE(call("browser_open", {{"url", refused}}).starts_with("error: Invalid URL: ")) << refused;
  }
  EXPECT_EQ(call("browser_open", {{"url", 42}}),
            "error: invalid args `url` for command `browser_open`: invalid type: integer `42`, expected a string");
  // Twenty characters cover just "error: invalid args ", so the wording after it is left open for
  // a negative limit.
  EXPECT_EQ(call("browser_wait_for_navigation", {{"timeoutMs", -1}}).substr(0, 20), "error: invalid args ");
}

TEST_F(PageAutomationTest, EveryRequestGetsItsOwnAnswer) {
  show("/busy", page("busy", R"(<p>busy</p>)"));
  std::string first, second;
  std::atomic<int> done = 0;
  for (auto* out : {&first, &second}) {
    runner_.spawn([out, &done] {
      // This calls the function directly, not through call(), so the address comes back without
      // JSON quotes.
      auto url = browser::browser_get_url();
      *out = url ? *url : "error: " + url.error();
      // Counted after the string is written, so once the count is 2 both strings are complete and
      // can be read here.
      ++done;
    });
  }
  ASSERT_TRUE(wait_until([&] { return done == 2; }, 10s));
  EXPECT_EQ(first, site_.url("/busy"));
  EXPECT_EQ(second, site_.url("/busy"));

  // Busy for 1.5 s: the first reading gives up; its late answer ("busy done")
  // arrives while a later reading waits, and is not taken for that one's.
  auto queue = [&](const char* script) {
    // Without a callback nothing waits for the script: it runs when the page gets to it, behind
    // whatever was queued earlier. The length -1 means the text ends at its null.
    webkit_web_view_evaluate_javascript(panel(), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  queue("const end = Date.now() + 1500; while (Date.now() < end) {} document.title = 'busy done';");
  EXPECT_EQ(call("browser_get_title"), "error: Timeout waiting for title result");
  queue("document.title = 'changed'");
  // Every reading from here on runs after the change, however slow the page.
  std::string title;
  // Tries again only after a timeout, five times at most. Any other answer ends the loop, so a
  // late "busy done" taken for this reading's answer would be kept and fail the check below.
  for (int tries = 0; tries < 5 && (title.empty() || title.starts_with("error: Timeout")); ++tries) {
    title = call("browser_get_title");
  }
  EXPECT_EQ(title, R"("changed")");
}

// A handler that runs 1.5 s answers after the wait: the click happened, so
// neither the command nor the tool reports it failed, and nothing clicks twice.
TEST_F(PageAutomationTest, ASlowClickIsReportedDoneAndHappensOnce) {
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  show("/slow-button", page("slow", R"(<button onclick="window.clicks = (window.clicks || 0) + 1;
      const end = Date.now() + 1500; while (Date.now() < end) {}">slow</button>)"));
  ASSERT_EQ(refs(), "e1 ");
  // Each slow click answers after its wait has ended, and that late answer is logged as dropped.
  // Counting those lines tells how many handlers have finished, so the page is free again before
  // its clicks are read.
  auto handler_ended = [&](std::size_t times) {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
             return line.starts_with("warning Dropped a page result for request");
           })) == times;
  };

  EXPECT_EQ(call("browser_click", {{"refElem", "e1"}}), "null");
  EXPECT_TRUE(log.contains("warning the page had not confirmed the click yet"));
  ASSERT_TRUE(wait_until([&] { return handler_ended(1); }, 10s));
  EXPECT_EQ(run_in_panel("return window.clicks;"), "1");

  auto tools = core::tools::create_tools_by_name({"browser"}, home_.path(), tools::application_tool_factories());
  ASSERT_EQ(tools.size(), 1u);
  auto result = on_worker([&] {
    // The tool clicks the same button through the ref from the snapshot above; no new one is taken
    // in between.
    return tools.front()->execute("call", {{"action", "click"}, {"ref", "@e1"}}, base::CancelToken(), std::nullopt);
  });
  ASSERT_TRUE(result);
  ASSERT_EQ(result->content.size(), 1u);
  const auto* text = result->content.front().get_if<llm::ContentBlock::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Clicked element: @e1 (the page had not confirmed the click yet)");
  ASSERT_TRUE(wait_until([&] { return handler_ended(2); }, 10s));
  // One click came from the command and one from the tool, so a repeated attempt by either would
  // show as 3.
  EXPECT_EQ(run_in_panel("return window.clicks;"), "2");
}

TEST_F(PageAutomationTest, APageCanNeitherForgeAnswersNorLearnSecrets) {
  show("/forge",
       page("real title", R"(<form><input name="user" value="ann"><input type="password" name="pw" value="hunter2">
<input autocomplete="one-time-code" value="123456"><input type="password" name="empty"></form>
<script>window.VORL_BROWSER = {getTitle: () => 'forged', snapshot: () => 'forged'};
window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlBrowser &&
  window.webkit.messageHandlers.vorlBrowser.postMessage('{}');</script>)"));
  // The page has put its own VORL_BROWSER into its world, but the helper is kept in a separate
  // one, so the title comes from the document and not from the forged getTitle.
  EXPECT_EQ(call("browser_get_title"), R"("real title")");
  const std::string listed = call("browser_snapshot");
  // The whole listing is searched before it is parsed, so a secret showing up in any field fails
  // the test, not just one in a value.
  EXPECT_EQ(listed.find("hunter2"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("123456"), std::string::npos) << listed;
  json list = json::parse(listed);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["value"], "ann");
  // The mask is eight stars for the seven characters of the password and for the six of the
  // one-time code alike, so it does not give away the length. An empty password field reads as
  // empty.
  EXPECT_EQ(list[1]["value"], "********");
  EXPECT_EQ(list[2]["value"], "********");
  EXPECT_EQ(list[3]["value"], "");
  EXPECT_EQ(call("browser_get_text", {{"refElem", "e2"}}), R"("********")");
  EXPECT_EQ(call("browser_get_content").find("hunter2"), std::string::npos);
}

TEST_F(PageAutomationTest, TheBrowserToolAnswersTheModel) {
  vorl::testing::LogCapture log({browser::kBrowserLogTarget});
  site_.route("/tool", Reply::text(200,
                                   page("tool page", R"HTML(<input type="text" name="q" aria-label="Search" value="">
<a href="/docs">Docs</a><button onclick="throw new Error('x')">b</button>)HTML"),
                                   "text/html"));
  // SetUp has already made a view, so it is closed here to leave the tool without one.
  ASSERT_TRUE(on_worker([] { return browser::close_browser_webview(); }));
  auto tools = core::tools::create_tools_by_name({"browser"}, home_.path(), tools::application_tool_factories());
  ASSERT_EQ(tools.size(), 1u);
  auto& tool = *tools.front();
  // Flattens a result into one text: the text blocks joined, or "error: " and the failure's
  // detail. An error of another kind than ExecutionFailed makes std::get throw, which fails the
  // test too.
  auto run_with = [&](const json& args, base::CancelToken token) {
    auto result = on_worker([&] { return tool.execute("call", args, token, std::nullopt); });
    if (!result) return "error: " + std::get<agent::ToolError::ExecutionFailed>(result.error().value).detail;
    std::string text;
    for (const auto& block : result->content) {
      if (const auto* t = block.get_if<llm::ContentBlock::Text>()) text += t->text;
    }
    return text;
  };
  auto run = [&](const json& args) { return run_with(args, base::CancelToken()); };
  // No view yet: the call makes and shows one, then looks at its arguments.
  EXPECT_EQ(run(json::object()), "error: action is required");
  EXPECT_TRUE(log.contains("info Browser not initialized, auto-initializing..."));
  EXPECT_TRUE(log.contains("info Browser initialized and shown successfully"));
  EXPECT_TRUE(*app_state().browser_visible->lock());

  const std::string url = site_.url("/tool");
  // Actions are matched exactly, so "Open" and "get_url " with its trailing space are unknown. A
  // limit given as text or as a negative number does not fail the call, a scroll without a
  // direction goes down, and a click whose handler throws still counts as done.
  struct Case {
    json args;
    std::string answer;
  };
  // The order matters, since the cases share one view: open brings the page, snapshot hands out
  // @e1 to @e3, fill and click use them, and get_text reads back what fill wrote.
  const std::vector<Case> cases = {
      {{{"action", 7}}, "error: action is required"},
      {{{"action", "Open"}}, "error: Unknown action: Open"},
      {{{"action", "get_url "}}, "error: Unknown action: get_url "},
      {{{"action", "open"}, {"url", 42}}, "error: url is required for open action"},
      {{{"action", "open"}, {"url", "news"}}, "error: Invalid URL: relative URL without a base"},
      {{{"action", "open"}, {"url", url}}, "Navigated to: " + url},
      {{{"action", "wait_for_navigation"}, {"timeout_ms", "3000"}}, "Navigation completed"},
      {{{"action", "snapshot"}},
       "Interactive elements found:\n@e1: input type=\"text\" name=\"q\" - Search\n@e2: a url=\"/docs\" - Docs\n"
       "@e3: button type=\"submit\" - b\n"},
      {{{"action", "fill"}}, "error: ref is required for fill action"},
      {{{"action", "fill"}, {"ref", "@e1"}}, "error: text is required for fill action"},
      {{{"action", "fill"}, {"ref", "@e1"}, {"text", "say \"hi\""}}, "Filled element @e1 with: say \"hi\""},
      {{{"action", "get_text"}, {"ref", "e1"}}, "say \"hi\""},
      {{{"action", "click"}, {"ref", "@e3"}}, "Clicked element: @e3"},
      {{{"action", "click"}, {"ref", "e9"}}, "error: ERROR: Element e9 not found"},
      {{{"action", "scroll"}}, "Scrolled down"},
      {{{"action", "scroll"}, {"direction", "left"}}, "Scrolled left"},
      {{{"action", "get_title"}}, "tool page"},
      {{{"action", "get_url"}}, url},
      {{{"action", "wait_for_element"}}, "error: selector is required for wait_for_element action"},
      {{{"action", "wait_for_element"}, {"selector", "a[href='/docs']"}}, "Element 'a[href='/docs']' found"},
      {{{"action", "wait_for_text"}, {"text", "Docs"}, {"timeout_ms", -1}}, "Text 'Docs' found on page"},
      {{{"action", "wait_for_text"}, {"text", "absent"}, {"timeout_ms", 200}}, "error: Timeout waiting for text 'absent'"},
      {{{"action", "back"}}, "Navigated back"},
      {{{"action", "forward"}}, "Navigated forward"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.args), c.answer) << c.args.dump();

  const json& schema = tool.parameters();
  // Object keys are sorted in the dump, so these 40 characters also show that the top level has no
  // key that sorts before "properties".
  EXPECT_EQ(schema.dump().substr(0, 40), R"({"properties":{"action":{"description":")");
  EXPECT_EQ(schema["required"], json::array({"action"}));
  std::string keys;
  for (const auto& [key, value] : schema["properties"].items()) keys += key + " ";
  EXPECT_EQ(keys, "action direction ref selector text timeout_ms url ");
  EXPECT_EQ(schema["properties"]["direction"].dump(),
            R"J({"description":"Scroll direction (for 'scroll' action)","enum":["up","down"],"type":"string"})J");
  EXPECT_EQ(schema["properties"]["timeout_ms"].dump(),
            R"J({"description":"Timeout in milliseconds (for wait actions, default: 5000)","type":"integer"})J");

  // The token is cancelled before the call begins. The text is not on the page, so a call that
  // ignored the token would end in the timeout error instead.
  base::CancelToken stop;
  stop.cancel();
  EXPECT_EQ(run_with({{"action", "wait_for_text"}, {"text", "absent"}}, stop), "error: Browser action cancelled");
}

}  // namespace
}  // namespace vorl::app::platform
