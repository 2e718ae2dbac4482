// The answers of the panel's pages. Every request that expects one opens its
// own id; the page's answer names that id and lands in that request alone,
// and an answer for an id nobody waits on (late, repeated or made up) is
// dropped. Thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/browser/element_info.hpp"
#include "base/cancel.hpp"

namespace vorl::app::browser {

// A text (readings, and actions: empty or "ERROR: …") or a snapshot's list.
using PageAnswer = std::variant<std::string, std::vector<ElementInfo>>;

enum class WaitEnd { TimedOut, Cancelled };

enum class AnswerKind { Text, Snapshot };

// One open request, closed when it goes out of scope.
class PendingAnswer {
 public:
  explicit PendingAnswer(AnswerKind kind);
  ~PendingAnswer();
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  // Decimal digits, never used twice in the process.
  [[nodiscard]] const std::string& id() const { return id_; }
  // Up to `looks` looks of `pause` each, within `looks` * `pause` in all;
  // ends as soon as the answer arrives and looks at `token` after every look.
  [[nodiscard]] std::expected<PageAnswer, WaitEnd> wait(int looks, std::chrono::milliseconds pause,
                                                        const base::CancelToken& token) const;

 private:
  std::string id_;
};

// Files `answer` under `id`; false (and nothing kept) when no request has that
// id open, waits for the other kind of answer, or has been answered already.
bool file_page_answer(const std::string& id, PageAnswer answer);

// The two page-result messages, as the page's answer shim posts them:
// {"cmd": "browser_text_result", "id": "7", "args": {"text": "…"}} or
// {"cmd": "save_snapshot_result", "id": "8", "args": {"result": [ElementInfo…]}}.
struct PageMessage {
  std::string id;
  PageAnswer answer;
};
[[nodiscard]] std::expected<PageMessage, std::string> read_page_message(std::string_view json_text);

// Reads one message and files it; one that does not read, or that nobody
// waits for, is dropped with a warning.
void receive_page_message(std::string_view json_text);

// Makes the panel's result handler pass its messages to
// receive_page_message, on the task runner. Idempotent.
void install_page_results();

}  // namespace vorl::app::browser
