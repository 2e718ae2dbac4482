// The table of open requests and the reader of the page's messages.
#include "app/browser/page_results.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "app/browser/browser_log.hpp"
#include "app/browser/result_sink.hpp"
#include "app/runtime.hpp"
#include "base/json/record.hpp"

namespace vorl::app::browser {
namespace {

namespace json = base::json;
using json::Presence;

// One table joins the threads that wait for the page with those that bring its answers. A
// PendingAnswer enters its id, its owner sends that id to the page inside a script and blocks in
// wait. The page's message comes through the sink, is read in a task and filed under the id it
// names, which wakes the waiter. The request must be open before the script is sent, and it leaves
// the table with its PendingAnswer. An answer that finds no fitting open request is dropped.
struct Request {
  AnswerKind kind;
  std::optional<PageAnswer> answer;
};

// The mutex guards `open` and the answers in it. All requests share the one condition variable.
// The container must keep iterators valid while other entries come and go, as std::map does,
// because wait holds one while the mutex is released.
struct Table {
  std::mutex mutex;
  std::condition_variable answered;
  std::map<std::string, Request, std::less<>> open;
};

// Whatever is not a string counts as a snapshot, so a third alternative in PageAnswer would need
// its own case here.
AnswerKind kind_of(const PageAnswer& answer) {
  return std::holds_alternative<std::string>(answer) ? AnswerKind::Text : AnswerKind::Snapshot;
}

Table& table() {
  static auto* shared = new Table();  // answers may still arrive at exit
  return *shared;
}

// Ids only count up and are not used again in a run, so a late answer to a closed request cannot
// land in a newer one.
std::atomic<std::uint64_t> next_id{1};

constexpr std::string_view kTextCommand = "browser_text_result";
constexpr std::string_view kSnapshotCommand = "save_snapshot_result";

// The position in this list is the index the reader's callback gets: 0 is cmd, 1 is id, 2 is args.
// Reordering it means changing read_page_message too.
constexpr json::RecordShape<3> kMessageShape{
    "struct PageMessage", {{{"cmd", Presence::Required}, {"id", Presence::Required}, {"args", Presence::Required}}}};
constexpr json::RecordShape<1> kTextArgsShape{"struct TextResultArgs", {{{"text", Presence::Required}}}};
constexpr json::RecordShape<1> kSnapshotArgsShape{"struct SnapshotResultArgs", {{{"result", Presence::Required}}}};

// The text of the value the reader stands before, found by skipping it; the
// key's colon and blanks in front are left out.
json::Result<std::string_view> raw_value(json::Reader& reader) {
  // From `: {"text":"t"}` the result is `{"text":"t"}`. It is a view into the reader's text and is
  // valid only as long as that text.
  const std::size_t start = reader.offset();
  if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(skipped).error());
  std::string_view text = reader.text().substr(start, reader.offset() - start);
  const std::size_t begin = text.find_first_not_of(" \t\r\n:");
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

// The command must already be known to be one of the two, since everything but the text command is
// read as a snapshot.
json::Result<PageAnswer> read_args(std::string_view command, std::string_view args) {
  if (command == kTextCommand) {
    std::string text;
    auto read = json::parse_text(args, [&](json::Reader& r) {
      return json::read_record(r, kTextArgsShape, [&](json::Reader& f, std::size_t) {
        return json::assign(text, f.read_string());
      });
    });
    if (!read) return std::unexpected(std::move(read).error());
    return PageAnswer(std::move(text));
  }
  std::vector<ElementInfo> elements;
  auto read = json::parse_text(args, [&](json::Reader& r) {
    return json::read_record(r, kSnapshotArgsShape, [&](json::Reader& f, std::size_t) {
      return json::assign(elements, read_element_list(f));
    });
  });
  if (!read) return std::unexpected(std::move(read).error());
  return PageAnswer(std::move(elements));
}

}  // namespace

PendingAnswer::PendingAnswer(AnswerKind kind) : id_(std::to_string(next_id.fetch_add(1))) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.open.emplace(id_, Request{kind, std::nullopt});
}

// Removing the entry makes later answers to this id be refused, and discards one that was filed
// but not fetched.
PendingAnswer::~PendingAnswer() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.open.erase(id_);
}

std::expected<PageAnswer, WaitEnd> PendingAnswer::wait(int looks, std::chrono::milliseconds pause,
                                                       const base::CancelToken& token) const {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  // The constructor made the entry and only the destructor removes it, so it is found here without
  // a check.
  auto slot = t.open.find(id_);
  // The looks share one deadline: on a busy machine each look overruns its
  // pause, and counting them alone stretched the limit several times over.
  const auto deadline = std::chrono::steady_clock::now() + looks * pause;
  for (int look = 0; look < looks; ++look) {
    // Each look ends at its pause or at the shared deadline, whichever is first. With 100 looks of
    // 10 ms that really take 15, the loop stops after about 67 of them at 1 s, not at 1.5 s.
    const auto until = std::min(std::chrono::steady_clock::now() + pause, deadline);
    // The condition is tested before sleeping, so an answer filed before the wait is returned at
    // once. A wake-up meant for another request just goes on with the same look.
    if (t.answered.wait_until(lock, until, [&] { return slot->second.answer.has_value(); })) {
      // The value is moved out but the optional stays filled, so a second filing is still refused.
      // An answer can therefore be fetched only once.
      return std::move(*slot->second.answer);
    }
    // Cancellation is noticed at the end of a look, so within about one pause. An answer that is
    // already there wins over it.
    if (token.is_cancelled()) return std::unexpected(WaitEnd::Cancelled);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return std::unexpected(WaitEnd::TimedOut);
}

bool file_page_answer(const std::string& id, PageAnswer answer) {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    auto slot = t.open.find(id);
    // The first answer wins, and the kind must match: a text sent for a snapshot's id is refused
    // and leaves the request open for the right one.
    if (slot == t.open.end() || slot->second.answer || slot->second.kind != kind_of(answer)) return false;
    slot->second.answer = std::move(answer);
  }
  // With one condition variable for all requests, notify_one could wake the wrong waiter. The lock
  // is released first, so the woken thread need not wait for it.
  t.answered.notify_all();
  return true;
}

std::expected<PageMessage, std::string> read_page_message(std::string_view json_text) {
  std::string command;
  std::string id;
  // The arguments are kept as raw text because their shape depends on cmd, which may come after
  // them in the message.
  std::string_view args;
  json::Reader reader(json_text);
  auto envelope = json::read_record(reader, kMessageShape, [&](json::Reader& r, std::size_t field) -> json::Result<void> {
    if (field == 0) return json::assign(command, r.read_string());
    if (field == 1) return json::assign(id, r.read_string());
    return json::assign(args, raw_value(r));
  });
  if (!envelope) return std::unexpected(envelope.error().to_string());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error().to_string());
  // This check must come before read_args, which would take an unknown command for a snapshot.
  if (command != kTextCommand && command != kSnapshotCommand) {
    return std::unexpected("unknown result command `" + command + "`");
  }
  auto answer = read_args(command, args);
  if (!answer) return std::unexpected(answer.error().to_string());
  return PageMessage{std::move(id), std::move(*answer)};
}

// Nothing is reported back to the page. A message that is dropped here leaves its request to run
// into its own time-out.
void receive_page_message(std::string_view json_text) {
  auto message = read_page_message(json_text);
  if (!message) {
    browser_logger()->warn("Dropped a page result that does not read: {}", message.error());
    return;
  }
  if (!file_page_answer(message->id, std::move(message->answer))) {
    browser_logger()->warn("Dropped a page result for request {}, which waits for none", message->id);
  }
}

void install_page_results() {
  static std::once_flag once;
  std::call_once(once, [] {
    install_browser_result_sink([](std::string json_text) {
      // The task may run after the sink's callback has returned, so it takes the text along as its
      // own.
      task_runner().spawn([text = std::move(json_text)] { receive_page_message(text); });
    });
  });
}

}  // namespace vorl::app::browser
