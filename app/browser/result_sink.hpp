// Where the panel's pages send their results: the one message handler of the
// panel's view passes each message it gets to the installed sink, and to
// nothing else, so a page reaches no command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorl::app::browser {

// Handed the JSON text of one page result, on the window's thread; it must
// return at once (hand the work on, never wait there).
using BrowserResultSink = std::function<void(std::string json_text)>;

// Replaces the sink; an empty one restores the default, which counts each
// result and drops it. Thread-safe.
void install_browser_result_sink(BrowserResultSink sink);

// Gives the text to the installed sink.
void deliver_page_result(std::string json_text);

// How many results the default sink has dropped since the process started.
[[nodiscard]] std::uint64_t dropped_page_results();

}  // namespace vorl::app::browser
