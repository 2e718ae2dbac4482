// The page operations. The view field is held only to copy the handle out;
// answers arrive through page_results under each request's own id.
#include "app/browser/page_operations.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/browser/browser_host.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/open_address.hpp"
#include "app/browser/operation_scripts.hpp"
#include "app/browser/page_results.hpp"
#include "app/browser/placement.hpp"

namespace vorl::app::browser {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every operation starts from the view in the app state and takes one of three routes. Opening an
// address only starts a load. Readings, actions and the snapshot open a PendingAnswer, run a
// script that carries its id, and block until that id is answered or the looks run out. The waits
// need no id: they evaluate a probe in a loop and read its value directly. Failures travel up as
// texts, so the public functions mostly choose the script, the limit and the wording.
constexpr auto kTextPause = 10ms;
// Looks times pause gives the limit: 100 x 10 ms is 1 s, and the content's 200 x 10 ms is 2 s. A
// change of the pause alone moves both.
constexpr int kTextLooks = 100;
constexpr int kContentLooks = 200;
constexpr auto kSnapshotPause = 50ms;
constexpr int kSnapshotLooks = 100;  // 5 s
constexpr auto kProbePause = 100ms;
// The floor for a single probe. Near the end of a wait the time left falls to zero or below, which
// would give the last probe no chance to answer.
constexpr auto kShortestProbeWait = 200ms;

// The lock guard is a temporary and is released at the end of the statement, so no caller blocks
// others while it waits. The copied shared_ptr keeps the view alive for the operation even if the
// field is reset meanwhile.
PageResult<std::shared_ptr<BrowserView>> current_view() {
  std::shared_ptr<BrowserView> view = *app_state().browser_webview->lock();
  if (!view) return std::unexpected(std::string(kBrowserNotInitialized));
  return view;
}

// Success says only that the view took the script. What the script did is learned from the answer
// filed under its id.
PageResult<void> run_script(BrowserView& view, const std::string& script) {
  if (auto done = view.evaluate(script, ScriptWorld::Isolated); !done) {
    return std::unexpected("Failed to eval: " + done.error());
  }
  return {};
}

// Hands the script `make(id)` builds to the page and waits for its text
// answer: none when the page gave it no answer in time.
template <typename Make>
PageResult<std::optional<std::string>> hand_to_page(Make make, int looks, const base::CancelToken& token) {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  // The request must be open before the script runs, because an answer to an id that is not in the
  // table is dropped. Its destructor closes it again on each return below.
  PendingAnswer pending(AnswerKind::Text);
  if (auto ran = run_script(**view, make(pending.id())); !ran) return std::unexpected(ran.error());
  auto answer = pending.wait(looks, kTextPause, token);
  if (!answer) {
    // Cancellation is an error for all callers, but a time-out is left to them as an empty
    // optional: ask_for_text makes it a failure, act makes it a note.
    if (answer.error() == WaitEnd::Cancelled) return std::unexpected(std::string(kActionCancelled));
    return std::nullopt;
  }
  return std::get<std::string>(std::move(*answer));
}

// Unlike an action, a reading has nothing to give without the page's text, so here a missing
// answer is a failure.
template <typename Make>
PageResult<std::string> ask_for_text(Make make, int looks, std::string_view what, const base::CancelToken& token) {
  auto answer = hand_to_page(make, looks, token);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return std::unexpected(fmt::format("Timeout waiting for {} result", what));
  return std::move(**answer);
}

PageResult<std::string> read_page(std::string call, int looks, std::string_view what,
                                  const base::CancelToken& token) {
  // The id exists only once hand_to_page has opened the request, so the script is built by this
  // callback. Capturing `call` by reference is enough, as the callback runs before this function
  // returns.
  return ask_for_text([&](const std::string& id) { return reading_script(id, call); }, looks, what, token);
}

// A page busy with the action (a slow handler) answers late; the action was
// handed over all the same, so it is not reported failed, which would invite
// doing it twice.
PageResult<ActionDone> act(std::string call, std::string_view what, const base::CancelToken& token) {
  auto answer = hand_to_page([&](const std::string& id) { return action_script(id, call); }, kTextLooks, token);
  if (!answer) return std::unexpected(answer.error());
  if (!*answer) return ActionDone{fmt::format("the page had not confirmed the {} yet", what)};
  // An empty text is the page's confirmation, and anything else is its error message. So "" gives
  // a plain ActionDone, "ERROR: ..." a failure, and no answer at all the note above.
  if (!(*answer)->empty()) return std::unexpected(std::move(**answer));
  return ActionDone{};
}

// Builds the call's source: member_call("fill", {"e3", "hi"}) gives fill("e3", "hi"). Values go
// through js_string and stay data whatever quotes they hold. The member is pasted as it stands, so
// it must be a fixed name and never input.
std::string member_call(std::string_view member, std::initializer_list<std::string_view> values) {
  std::string call(member);
  call += '(';
  bool first = true;
  for (std::string_view value : values) {
    if (!first) call += ", ";
    call += js_string(value);
    first = false;
  }
  call += ')';
  return call;
}

// The probe's value is true once the condition holds; a probe that threw,
// or that a busy page did not run in time, counts as not yet.
bool probe_holds(const ScriptValue& value) { return !value.exception && value.json == "true"; }

// The callers fill this by position, so the order of the fields matters. Both texts arrive
// complete, which leaves wait_for free of any wording for a single condition.
struct WaitSpec {
  std::string probe;
  std::uint32_t timeout_ms;
  bool needs_settled_load;
  std::string done_line;
  std::string timeout_text;
};

// The order in a round is probe, success, deadline, sleep. A condition that holds at the last
// probe therefore still succeeds, and a time-out of 0 gets its one probe. The call can overrun its
// limit by the length of that last probe.
PageResult<void> wait_for(const WaitSpec& spec, const base::CancelToken& token) {
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(spec.timeout_ms);
  while (true) {
    // The view is fetched anew in each round, so a wait ends with the "not initialized" error once
    // the view is gone, and does not keep probing an old one.
    auto view = current_view();
    if (!view) return std::unexpected(view.error());
    // With a limit of 5000 ms and 4950 ms gone, 50 ms are left and the probe is given 200. Past
    // the limit the difference is negative, and the floor applies as well.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
    auto value = (*view)->evaluate_value(spec.probe, ScriptWorld::Isolated, std::max(left, kShortestProbeWait));
    // Only a view that could not evaluate at all ends the wait. A probe that threw arrives as a
    // value and is tried again.
    if (!value) return std::unexpected("Failed to eval: " + value.error());
    // While a load is pending, the document being left may still report itself complete, so for
    // navigation the probe alone is not enough.
    if (probe_holds(*value) && !(spec.needs_settled_load && (*view)->load_pending())) {
      // The line holds the caller's selector or text, so it is logged as an argument: braces in it
      // are not read as placeholders.
      browser_logger()->info("{}", spec.done_line);
      return {};
    }
    if (Clock::now() - start >= limit) return std::unexpected(spec.timeout_text);
    // The token is looked at only here, between probes. A cancel during a probe takes effect when
    // that probe has returned.
    if (!token.sleep_for(kProbePause)) return std::unexpected(std::string(kActionCancelled));
  }
}

}  // namespace

PageResult<void> browser_open(std::string_view url) {
  // The view comes before the address, so without a panel even a malformed address gets the "not
  // initialized" error.
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  auto address = parse_open_address(url);
  if (!address) return std::unexpected("Invalid URL: " + address.error());
  // A failed load returns here, before the welcome flag is cleared, so the flag changes only when
  // a load was really started.
  if (auto loaded = (*view)->load(*address); !loaded) return std::unexpected("Failed to navigate: " + loaded.error());
  *app_state().on_welcome_page->lock() = false;
  // This logs the address as the caller gave it; the view was handed the parsed form.
  browser_logger()->info("Navigated to: {}", url);
  return {};
}

PageResult<std::vector<ElementInfo>> browser_snapshot(const base::CancelToken& token) {
  auto view = current_view();
  if (!view) return std::unexpected(view.error());
  // The snapshot cannot use hand_to_page, which opens a Text request: a list filed for that kind
  // would be refused.
  PendingAnswer pending(AnswerKind::Snapshot);
  if (auto ran = run_script(**view, snapshot_script(pending.id())); !ran) return std::unexpected(ran.error());
  auto answer = pending.wait(kSnapshotLooks, kSnapshotPause, token);
  // On a time-out neither branch below applies and this list is returned empty, as a success. Only
  // cancellation is an error.
  std::vector<ElementInfo> elements;
  if (answer) {
    elements = std::get<std::vector<ElementInfo>>(std::move(*answer));
  } else if (answer.error() == WaitEnd::Cancelled) {
    return std::unexpected(std::string(kActionCancelled));
  }
  browser_logger()->info("Snapshot returned {} elements", elements.size());
  return elements;
}

PageResult<ActionDone> browser_click(std::string_view ref, const base::CancelToken& token) {
  return act(member_call("click", {ref}), "click", token);
}

PageResult<ActionDone> browser_fill(std::string_view ref, std::string_view text, const base::CancelToken& token) {
  return act(member_call("fill", {ref, text}), "fill", token);
}

// Back and forward take no values, so their calls are written out whole and need no quoting.
PageResult<ActionDone> browser_back(const base::CancelToken& token) { return act("back()", "back", token); }

PageResult<ActionDone> browser_forward(const base::CancelToken& token) { return act("forward()", "forward", token); }

PageResult<ActionDone> browser_scroll(std::string_view direction, const base::CancelToken& token) {
  return act(member_call("scroll", {direction}), "scroll", token);
}

PageResult<std::string> browser_get_text(std::string_view ref, const base::CancelToken& token) {
  return read_page(member_call("getText", {ref}), kTextLooks, "text", token);
}

PageResult<std::string> browser_get_url(const base::CancelToken& token) {
  return read_page("getUrl()", kTextLooks, "URL", token);
}

PageResult<std::string> browser_get_title(const base::CancelToken& token) {
  return read_page("getTitle()", kTextLooks, "title", token);
}

PageResult<std::string> browser_get_content(const base::CancelToken& token) {
  auto content = read_page("getContent()", kContentLooks, "content", token);
  // Only an answer is logged; a time-out or cancel passes through to the caller without a line
  // here.
  if (content) browser_logger()->info("get_content returned {} chars", content->size());
  return content;
}

// The default stands in for an absent time-out only, so a given 0 stays 0. The `true` asks for a
// settled load as well, which the two waits below do without.
PageResult<void> browser_wait_for_navigation(std::optional<std::uint32_t> timeout_ms,
                                             const base::CancelToken& token) {
  return wait_for({navigation_probe(), timeout_ms.value_or(kNavigationTimeoutMs), true,
                   "Wait for navigation completed", "Timeout waiting for navigation"},
                  token);
}

PageResult<void> browser_wait_for_element(std::string_view selector, std::optional<std::uint32_t> timeout_ms,
                                          const base::CancelToken& token) {
  // The probe and both messages are built before the wait starts and serve every round, so the
  // selector need not be touched again.
  return wait_for({element_probe(selector), timeout_ms.value_or(kWaitTimeoutMs), false,
                   fmt::format("Wait for element '{}' completed", selector),
                   fmt::format("Timeout waiting for element '{}'", selector)},
                  token);
}

PageResult<void> browser_wait_for_text(std::string_view text, std::optional<std::uint32_t> timeout_ms,
                                       const base::CancelToken& token) {
  return wait_for({text_probe(text), timeout_ms.value_or(kWaitTimeoutMs), false,
                   fmt::format("Wait for text '{}' completed", text),
                   fmt::format("Timeout waiting for text '{}'", text)},
                  token);
}

}  // namespace vorl::app::browser
