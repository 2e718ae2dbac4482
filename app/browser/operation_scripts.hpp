// The scripts the page operations evaluate. Every value goes in as a JSON
// string literal, so quotes, backslashes, line breaks and U+2028 reach the
// page exactly (a bad UTF-8 byte becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace vorl::app::browser {

// A JavaScript string literal holding `value`.
[[nodiscard]] std::string js_string(std::string_view value);

// Calls `window.VORL_BROWSER.<call>` (a member call such as "getTitle()",
// its arguments already literals) and answers its text, or "ERROR: " and the
// message of what it threw, as browser_text_result under `id`.
[[nodiscard]] std::string reading_script(std::string_view id, std::string_view call);
// The same for an action: the empty text once the call has returned.
[[nodiscard]] std::string action_script(std::string_view id, std::string_view call);
// The snapshot, answering save_snapshot_result under `id`; its value is
// nothing, so the view is not asked to pass a promise back.
[[nodiscard]] std::string snapshot_script(std::string_view id);

// The probes of the waits; their value is true once the condition holds.
[[nodiscard]] std::string navigation_probe();
[[nodiscard]] std::string element_probe(std::string_view selector);
[[nodiscard]] std::string text_probe(std::string_view text);

}  // namespace vorl::app::browser
