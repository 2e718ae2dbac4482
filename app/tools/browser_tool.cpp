// The browser tool's argument rules and answers over the page operations.
#include "app/tools/browser_tool.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/browser/browser_log.hpp"
#include "app/browser/element_info.hpp"
#include "app/browser/page_operations.hpp"
#include "app/browser/placement.hpp"
#include "app/browser/view_creation.hpp"
#include "app/tools/tool_args.hpp"
#include "core/tools/descriptions.hpp"

namespace vorl::app::tools {
namespace {

namespace browser = app::browser;
using core::tools::ToolOutput;
using core::tools::ToolResult;
using nlohmann::json;

// A whole JSON number of zero or more, its low 32 bits; anything else leaves
// the operation's default.
std::optional<std::uint32_t> timeout_arg(const json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto found = arguments.find("timeout_ms");
  // A parsed 5000 is stored as unsigned and passes. A negative number, 5000.0 and the string
  // "5000" are stored as other kinds, so they count as not given.
  if (found == arguments.end() || !found->is_number_unsigned()) return std::nullopt;
  // Larger values wrap instead of being refused: 4294972296, which is 2^32 + 5000, gives 5000.
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

// Callers word `text` as if the operation had succeeded, before the outcome is looked at; on
// failure it is dropped and the error answered instead.
ToolResult answer(const browser::PageResult<void>& outcome, std::string text) {
  if (!outcome) return fail(outcome.error());
  return ToolOutput::text(std::move(text));
}

// An action done but not confirmed is still a success: the reason is added in parentheses after
// the text, so the reader of the answer can tell the two apart.
ToolResult answer(const browser::PageResult<browser::ActionDone>& outcome, std::string text) {
  if (!outcome) return fail(outcome.error());
  if (outcome->unconfirmed) text += fmt::format(" ({})", *outcome->unconfirmed);
  return ToolOutput::text(std::move(text));
}

// Here the operation's own result is the answer, with no wording added. It is taken by value so
// that the string can be moved out.
ToolResult answer(browser::PageResult<std::string> text) {
  if (!text) return fail(text.error());
  return ToolOutput::text(std::move(*text));
}

// Returns at once when a view exists, without showing it again. Otherwise the view is created and
// then shown, and a failure of either step becomes the tool's answer, worded by the step that
// failed.
std::expected<void, std::string> ensure_view() {
  auto app = get_app_handle();
  // What lock() returns is a temporary that ends with this condition, so it is not held while the
  // view is created below.
  if (*app_state().browser_webview->lock()) return {};
  auto log = browser::browser_logger();
  log->info("Browser not initialized, auto-initializing...");
  // The app handle's error is looked at only here, so a missing handle matters only when a view
  // has to be created. It is then reported with the same prefix as a failed creation.
  auto created = app ? browser::create_browser_webview(*app) : std::unexpected(app.error());
  if (!created) return std::unexpected("Failed to initialize browser: " + created.error());
  if (auto shown = browser::show_browser_view(); !shown) {
    return std::unexpected("Failed to show browser: " + shown.error());
  }
  log->info("Browser initialized and shown successfully");
  return {};
}

// Each branch checks its own arguments before it calls a page operation, so a refused call does
// nothing to the page. The names must match the "enum" in parameters(): a new action needs a
// branch here and an entry there, or it is either never offered or answered as unknown.
ToolResult run_action(const std::string& action, const json& args, const base::CancelToken& token) {
  if (action == "open") {
    const std::string* url = text_arg(args, "url");
    if (url == nullptr) return fail("url is required for open action");
    return answer(browser::browser_open(*url), fmt::format("Navigated to: {}", *url));
  }
  if (action == "snapshot") {
    // The result is a list of elements, which no answer() overload takes, so the error is handled
    // here. The listing is where a caller gets the refs that click, fill and get_text ask for.
    auto elements = browser::browser_snapshot(token);
    if (!elements) return fail(elements.error());
    return ToolOutput::text(browser::format_element_list(*elements));
  }
  if (action == "click") {
    const std::string* ref = text_arg(args, "ref");
    if (ref == nullptr) return fail("ref is required for click action");
    return answer(browser::browser_click(*ref, token), fmt::format("Clicked element: {}", *ref));
  }
  if (action == "fill") {
    const std::string* ref = text_arg(args, "ref");
    if (ref == nullptr) return fail("ref is required for fill action");
    // Checked after the ref, so a call lacking both is told about the ref first.
    const std::string* text = text_arg(args, "text");
    if (text == nullptr) return fail("text is required for fill action");
    return answer(browser::browser_fill(*ref, *text, token), fmt::format("Filled element {} with: {}", *ref, *text));
  }
  if (action == "get_text") {
    const std::string* ref = text_arg(args, "ref");
    if (ref == nullptr) return fail("ref is required for get_text action");
    return answer(browser::browser_get_text(*ref, token));
  }
  // These three need no argument besides the action and answer with the page's text as it is.
  if (action == "get_url") return answer(browser::browser_get_url(token));
  if (action == "get_title") return answer(browser::browser_get_title(token));
  if (action == "get_content") return answer(browser::browser_get_content(token));
  if (action == "back") return answer(browser::browser_back(token), "Navigated back");
  if (action == "forward") return answer(browser::browser_forward(token), "Navigated forward");
  if (action == "scroll") {
    const std::string* given = text_arg(args, "direction");
    // Nothing here holds the direction to the "up" and "down" of parameters(): another word is
    // passed on to browser_scroll as given. The answer names the direction used, so a caller who
    // gave none reads "Scrolled down".
    const std::string direction = given ? *given : "down";
    return answer(browser::browser_scroll(direction, token), fmt::format("Scrolled {}", direction));
  }
  if (action == "wait_for_element") {
    const std::string* selector = text_arg(args, "selector");
    if (selector == nullptr) return fail("selector is required for wait_for_element action");
    // Without a usable timeout_ms the operation gets nullopt and applies its own default. The 5000
    // ms in parameters() is only descriptive text, to be kept in step with that default by hand.
    return answer(browser::browser_wait_for_element(*selector, timeout_arg(args), token),
                  fmt::format("Element '{}' found", *selector));
  }
  if (action == "wait_for_navigation") {
    return answer(browser::browser_wait_for_navigation(timeout_arg(args), token), "Navigation completed");
  }
  if (action == "wait_for_text") {
    const std::string* text = text_arg(args, "text");
    if (text == nullptr) return fail("text is required for wait_for_text action");
    return answer(browser::browser_wait_for_text(*text, timeout_arg(args), token),
                  fmt::format("Text '{}' found on page", *text));
  }
  // The schema's list of actions is not enforced before this point, so any other name ends here.
  return fail(fmt::format("Unknown action: {}", action));
}

json text_property(const char* description) { return {{"type", "string"}, {"description", description}}; }

}  // namespace

std::string_view BrowserTool::description() const { return core::tools::kBrowserDescription; }

json BrowserTool::parameters() const {
  // The JSON library turns a braced list into an object when every element is a pair that starts
  // with a string, and into an array otherwise. So {"up", "down"} is an array of two names, while
  // {{"type", "string"}, ...} is an object. Only "action" is required here, because what else is
  // needed depends on the action; run_action() checks that.
  return {{"type", "object"},
          {"properties",
           {{"action",
             {{"type", "string"},
              {"enum",
               {"open", "snapshot", "click", "fill", "get_text", "get_url", "get_title", "back", "forward", "scroll",
                "wait_for_element", "wait_for_navigation", "wait_for_text", "get_content"}},
              {"description", "The browser action to perform"}}},
            {"url", text_property("URL to navigate to (for 'open' action)")},
            {"ref", text_property("Element reference like @e1, @e2 (from snapshot)")},
            {"text",
             text_property("Text to fill (for 'fill' action) or text to wait for (for 'wait_for_text' action)")},
            {"selector", text_property("CSS selector for element (for 'wait_for_element' action)")},
            {"timeout_ms",
             {{"type", "integer"}, {"description", "Timeout in milliseconds (for wait actions, default: 5000)"}}},
            {"direction",
             {{"type", "string"},
              {"enum", {"up", "down"}},
              {"description", "Scroll direction (for 'scroll' action)"}}}}},
          {"required", {"action"}}};
}

ToolResult BrowserTool::execute(json arguments, base::CancelToken token) const {
  // The view comes before the arguments are read, so even a call then refused for a missing or
  // unknown action leaves the browser created and shown. When the view can't be made ready, that
  // error is the answer, whatever the arguments were.
  if (auto ready = ensure_view(); !ready) return fail(ready.error());
  const std::string* action = text_arg(arguments, "action");
  if (action == nullptr) return fail("action is required");
  return run_action(*action, arguments, token);
}

}  // namespace vorl::app::tools
