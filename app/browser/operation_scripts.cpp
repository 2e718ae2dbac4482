// The operation scripts' texts.
#include "app/browser/operation_scripts.hpp"

#include "base/json/writer.hpp"

namespace vorl::app::browser {
namespace {

// Sends one answer through the panel's result handler, when the document
// has it; a reading still answers where the page script is missing.
constexpr std::string_view kSend =
    "const send = function (args) {"
    " const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlBrowser;"
    " if (!bridge) return;"
    " Promise.resolve(bridge.postMessage(JSON.stringify({cmd: 'browser_text_result', id: id, args: args})))"
    ".catch(function (e) { console.error('Failed to send browser_text_result:', e); });"
    " };";

// The call and answer are pasted in as code, so values inside the call must already have gone
// through js_string. The id is declared before kSend because send reads it.
std::string answering_script(std::string_view id, std::string_view call, std::string_view answer) {
  std::string script = "(function () { const id = " + js_string(id) + "; ";
  script += kSend;
  // The lookup of VORL_BROWSER is inside the try, so a document without the page script answers
  // with an ERROR text instead of leaving the request open.
  script += " try { const value = window.VORL_BROWSER.";
  script += call;
  script += "; send({text: ";
  script += answer;
  // A thrown object gives its message and a thrown plain value its own text, so throw 'x' answers
  // "ERROR: x". The closing void 0 makes the script's own value undefined.
  script += "}); } catch (e) { send({text: 'ERROR: ' + (e && e.message !== undefined ? e.message : String(e))}); }"
            " })(); void 0";
  return script;
}

}  // namespace

std::string js_string(std::string_view value) {
  std::string out;
  base::json::append_json_string(out, value);
  return out;
}

std::string reading_script(std::string_view id, std::string_view call) {
  // String() turns any result into text, so a null arrives as "null".
  return answering_script(id, call, "String(value)");
}

std::string action_script(std::string_view id, std::string_view call) {
  return answering_script(id, call, "''");
}

std::string snapshot_script(std::string_view id) {
  return "window.VORL_BROWSER.snapshot(" + js_string(id) + "); void 0";
}

std::string navigation_probe() {
  // The assignment gives the script its value of true; until the document is complete the value is
  // undefined. The flag is only ever set here, not cleared.
  return "if (document.readyState === 'complete') { window.__VORL_NAV_DONE = true; }";
}

std::string element_probe(std::string_view selector) {
  // This probe also writes false, so its flag follows the latest check. A selector that is not
  // valid CSS makes querySelector throw.
  return "if (document.querySelector(" + js_string(selector) +
         ")) { window.__VORL_WAIT_RESULT = true; } else { window.__VORL_WAIT_RESULT = false; }";
}

std::string text_probe(std::string_view text) {
  // The match is case-sensitive and looks at innerText, so text hidden by styling is not found.
  return "if (document.body.innerText.includes(" + js_string(text) + ")) { window.__VORL_TEXT_FOUND = true; }";
}

}  // namespace vorl::app::browser
