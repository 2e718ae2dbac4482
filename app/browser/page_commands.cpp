// The page commands' argument reading and answers.
#include "app/browser/page_commands.hpp"

#include "app/browser/browser_log.hpp"
#include "app/browser/command_answer.hpp"
#include "app/browser/element_info.hpp"
#include "app/browser/page_operations.hpp"
#include "app/browser/page_results.hpp"
#include "app/commands/args.hpp"
#include "base/json/value.hpp"

namespace vorl::app::browser {
namespace {

using commands::CommandInput;
using commands::CommandReply;
using commands::CommandResult;
using commands::read_optional_count;
using commands::read_text;

// Each command reads its arguments in order and answers the first one that fails, so the page
// operation runs only with a full set. The operation's result then passes through a small
// converter that makes it a JSON text, true, null or an error. The two result commands run the
// other way: they bring an answer from the page and file it under its id, which wakes the request
// blocked on it. A reading such as browser_get_text_command can thus be ended by a second command
// that runs while the first still waits.
CommandResult text_or_error(PageResult<std::string> text) {
  if (!text) return std::unexpected(text.error());
  return nlohmann::json(std::move(*text));
}

// A wait has no value of its own, so success is the constant true. A condition that never held
// comes back as the time-out error, and false is never answered.
CommandResult true_or_error(const PageResult<void>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return nlohmann::json(true);
}

// An action the page had not confirmed yet still answers null; its note
// goes to the log.
CommandResult null_or_note(const PageResult<ActionDone>& outcome) {
  // Only an error fails the command: a page that threw ends here, while a page that was merely
  // slow passes on with a note.
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->unconfirmed) browser_logger()->warn("{}", *outcome->unconfirmed);
  return nlohmann::json();
}

// Filing is refused when the id is not open, already has its answer, or waits for the other kind.
// The caller is not told and still answers null, since a late answer is an ordinary event after a
// time-out.
void file_or_drop(const std::string& id, PageAnswer answer) {
  if (!file_page_answer(id, std::move(answer))) {
    browser_logger()->warn("Dropped a page result for request {}, which waits for none", id);
  }
}

}  // namespace

// Null means that the load was started, not that the page is there. A caller that needs the loaded
// page follows with browser_wait_for_navigation_command.
CommandResult browser_open_command(const CommandInput& in) {
  auto url = read_text(in, "url");
  if (!url) return std::unexpected(url.error());
  return null_or_error(browser_open(*url));
}

// The list is already written as JSON text, which is why this command returns a CommandReply and
// not a CommandResult like the rest. An empty list can also mean that the page did not answer in
// time.
CommandReply browser_snapshot_command(const CommandInput&) {
  auto elements = browser_snapshot();
  if (!elements) return std::unexpected(elements.error());
  return commands::JsonText{write_element_list(*elements)};
}

CommandResult browser_click_command(const CommandInput& in) {
  auto ref = read_text(in, "refElem");
  if (!ref) return std::unexpected(ref.error());
  return null_or_note(browser_click(*ref));
}

// The order of the reads decides the error: with both keys missing, `refElem` is the one reported.
CommandResult browser_fill_command(const CommandInput& in) {
  auto ref = read_text(in, "refElem");
  if (!ref) return std::unexpected(ref.error());
  auto text = read_text(in, "text");
  if (!text) return std::unexpected(text.error());
  return null_or_note(browser_fill(*ref, *text));
}

// A text that begins with "ERROR: " is still a successful answer here, because readings pass on
// whatever the page sent.
CommandResult browser_get_text_command(const CommandInput& in) {
  auto ref = read_text(in, "refElem");
  if (!ref) return std::unexpected(ref.error());
  return text_or_error(browser_get_text(*ref));
}

CommandResult browser_get_url_command(const CommandInput&) { return text_or_error(browser_get_url()); }

CommandResult browser_get_title_command(const CommandInput&) { return text_or_error(browser_get_title()); }

CommandResult browser_get_content_command(const CommandInput&) { return text_or_error(browser_get_content()); }

CommandResult browser_back_command(const CommandInput&) { return null_or_note(browser_back()); }

CommandResult browser_forward_command(const CommandInput&) { return null_or_note(browser_forward()); }

// The direction is not checked on this side; it reaches the page as a quoted argument of scroll.
CommandResult browser_scroll_command(const CommandInput& in) {
  auto direction = read_text(in, "direction");
  if (!direction) return std::unexpected(direction.error());
  return null_or_note(browser_scroll(*direction));
}

CommandResult browser_wait_for_element_command(const CommandInput& in) {
  auto selector = read_text(in, "selector");
  if (!selector) return std::unexpected(selector.error());
  auto timeout = read_optional_count(in, "timeoutMs");
  if (!timeout) return std::unexpected(timeout.error());
  // The optional is handed on unresolved, and the operation fills in its default of 5000 ms. A
  // given 0 is a value, not an absence, and probes once.
  return true_or_error(browser_wait_for_element(*selector, *timeout));
}

CommandResult browser_wait_for_navigation_command(const CommandInput& in) {
  auto timeout = read_optional_count(in, "timeoutMs");
  if (!timeout) return std::unexpected(timeout.error());
  return true_or_error(browser_wait_for_navigation(*timeout));
}

CommandResult browser_wait_for_text_command(const CommandInput& in) {
  auto text = read_text(in, "text");
  if (!text) return std::unexpected(text.error());
  auto timeout = read_optional_count(in, "timeoutMs");
  if (!timeout) return std::unexpected(timeout.error());
  return true_or_error(browser_wait_for_text(*text, *timeout));
}

CommandResult browser_text_result_command(const CommandInput& in) {
  auto id = read_text(in, "id");
  if (!id) return std::unexpected(id.error());
  auto text = read_text(in, "text");
  if (!text) return std::unexpected(text.error());
  // An empty text is a valid answer and must be filed too: for an action it is how the page says
  // that it succeeded.
  file_or_drop(*id, std::move(*text));
  return nlohmann::json();
}

CommandResult save_snapshot_result_command(const CommandInput& in) {
  auto id = read_text(in, "id");
  if (!id) return std::unexpected(id.error());
  const nlohmann::json* value = commands::find_arg(in, "result");
  if (value == nullptr) {
    return std::unexpected(commands::invalid_args("result", in.name, commands::missing_key(in.name, "result")));
  }
  // The one strict reader of the list, also the panel's.
  auto elements = parse_element_list(base::json::to_json_text(*value));
  // A list that does not read files nothing, so the request stays open until its own limit. For
  // example [{"ref":"e1"}] answers "missing field `tag`" under the key `result`.
  if (!elements) return std::unexpected(commands::invalid_args("result", in.name, elements.error().message()));
  file_or_drop(*id, std::move(*elements));
  return nlohmann::json();
}

}  // namespace vorl::app::browser
