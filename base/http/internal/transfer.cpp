// Driving one libcurl transfer from the reader's thread: waits go through
// curl_multi_poll, which a stop callback interrupts with curl_multi_wakeup.
#include "base/http/internal/transfer.hpp"

#include <charconv>

#include <fmt/format.h>

namespace vorl::base::http::internal {
namespace {

// Long enough to cost nothing, short enough that a lost wake-up cannot hang a read.
constexpr int kPollMs = 1000;
// Body bytes held for the reader before libcurl is paused: keeps memory flat and
// hands out reads of a cache-friendly size however fast the peer sends.
constexpr std::size_t kMaxBuffered = 256 * 1024;

// Strips blanks from both ends and the line ending from the back; blanks inside the value stay. A
// line holding nothing but CR LF becomes empty, which is how on_header_line recognises the end of
// a head.
std::string_view trim_field(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

Error cancelled() { return {ErrorKind::Cancelled, "request cancelled"}; }

}  // namespace

Transfer::Transfer(std::shared_ptr<const void> owner, std::optional<CancelToken> token)
    : owner_(std::move(owner)), token_(std::move(token)) {}

Transfer::~Transfer() {
  // First, so that no wake-up can reach a multi handle being torn down.
  wake_.reset();
  // The easy handle leaves the multi handle before either is freed. The header list goes last
  // because libcurl uses it without copying. The null checks cover a start that failed halfway.
  // owner_ is released after this body, so the share handle is still there during the cleanup.
  if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  if (header_list_) curl_slist_free_all(header_list_);
}

// Builds a transfer ready to be driven; no network traffic happens until the first step. The
// object lives on the heap and cannot be copied because libcurl and the stop callback keep
// pointers into it. On an early return the destructor frees whatever was already created.
std::expected<std::unique_ptr<Transfer>, Error> Transfer::start(
    CURLSH* share, std::shared_ptr<const void> owner, const ClientSettings& settings,
    const Request& request, std::optional<CancelToken> token) {
  if (auto checked = check_headers(request.headers()); !checked)
    return std::unexpected(checked.error());
  std::unique_ptr<Transfer> t(new Transfer(std::move(owner), std::move(token)));
  t->easy_ = curl_easy_init();
  t->multi_ = curl_multi_init();
  if (!t->easy_ || !t->multi_)
    return std::unexpected(Error{ErrorKind::Setup, "cannot create a libcurl handle"});
  if (auto configured = t->configure(share, settings, request); !configured)
    return std::unexpected(configured.error());
  if (curl_multi_add_handle(t->multi_, t->easy_) != CURLM_OK)
    return std::unexpected(Error{ErrorKind::Setup, "cannot start a libcurl transfer"});
  // Registered last, when the multi handle exists: if the token has already fired, the callback
  // runs right here, inside the constructor.
  if (t->token_) t->wake_.emplace(t->token_->stop_token(), Wake{t->multi_});
  return t;
}

std::expected<void, Error> Transfer::configure(CURLSH* share, const ClientSettings& settings,
                                               const Request& request) {
  // The URL is parsed without guessing a scheme: "host/path" must not quietly
  // become plain http.
  CURLU* url = curl_url();
  CURLUcode parsed = curl_url_set(url, CURLUPART_URL, request.url().c_str(), 0);
  curl_url_cleanup(url);
  if (parsed != CURLUE_OK)
    return std::unexpected(Error{ErrorKind::InvalidRequest,
                                 fmt::format("invalid URL: {}", curl_url_strerror(parsed))});

  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(e, CURLOPT_SHARE, share);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Both limits are passed in milliseconds, so the defaults arrive as 30000 and 900000. For the
  // total limit, libcurl takes 0 to mean no limit.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  if (settings.proxy) curl_easy_setopt(e, CURLOPT_PROXY, settings.proxy->c_str());
  // Without this, a proxy's reply to CONNECT would reach on_header_line, and its 200 and blank
  // line would pass for the final response head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);

  const std::string& method = request.method();
  // A copy held by the transfer: libcurl keeps the POSTFIELDS pointer without copying the bytes,
  // so they must stay put until the easy handle is gone.
  request_body_ = request.body();
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || !request_body_.empty()) {
    // A POST comes here even with an empty body, so that it is sent as a POST of length 0. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_body_.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
  }
  // Replaces just the method word. A PUT with a body therefore goes through the POST path above
  // and is sent as PUT.
  if (method != "GET" && method != "POST" && method != "HEAD")
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());

  for (const Header& h : request.headers()) {
    // "Name;" is libcurl's spelling of a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    // curl_slist_append copies the text, so the local line may go away. Appending keeps the
    // request's order and its repeated names.
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // No form-encoded default type, and no 100-continue round trip on large bodies.
  if (!request_body_.empty() && !request.header("Content-Type"))
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  // A name with a bare colon tells libcurl to leave its own header out, unlike the "Name;" form
  // above, which sends an empty one.
  if (!request.header("Expect")) header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_);
  return {};
}

std::size_t Transfer::write_cb(char* data, std::size_t size, std::size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  // The limit is tested before appending, so the buffer can end up above it by one delivery.
  if (t->body_.size() >= kMaxBuffered) {
    // libcurl keeps these bytes and hands them over again on resume.
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->body_.append(data, size * n);
  return size * n;
}

std::size_t Transfer::header_cb(char* data, std::size_t size, std::size_t n, void* self) {
  static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * n));
  return size * n;
}

// Collects the response head line by line. A status line starts a new head, a blank line ends it,
// and the lines between become headers_ entries.
void Transfer::on_header_line(std::string_view line) {
  if (head_done_) return;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx head before it is forgotten.
    headers_.clear();
    // In "HTTP/1.1 404 Not Found" the space is at index 8, so the three characters from index 9
    // give 404. If no number can be read, status_ stays 0 and the blank line below does not
    // complete the head.
    std::size_t space = line.find(' ');
    std::string_view code = space == std::string_view::npos ? "" : line.substr(space + 1, 3);
    status_ = 0;
    std::from_chars(code.data(), code.data() + code.size(), status_);
    return;
  }
  if (trim_field(line).empty()) {
    // After an interim head such as 100 the blank line is passed over, and collecting goes on with
    // the next status line.
    if (status_ >= 200) head_done_ = true;
    return;
  }
  // A line that starts with a blank continues the previous header: "X: a" followed by " b" gives
  // the value "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    headers_.back().value += ' ';
    headers_.back().value += trim_field(line);
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // Splitting at the first colon keeps later ones in the value, as in a URL with a port.
  headers_.push_back({std::string(line.substr(0, colon)), std::string(trim_field(line.substr(colon + 1)))});
}

// Records the result once libcurl is done. A success leaves error_ empty, which next_chunk reports
// as the end of the body. The error buffer is preferred for its detail; the generic text for the
// code stands in when libcurl left it empty.
void Transfer::finish(CURLcode code) {
  finished_ = true;
  if (code == CURLE_OK) return;
  std::string text = error_buffer_[0] ? std::string(error_buffer_) : curl_easy_strerror(code);
  ErrorKind kind = code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Transport;
  error_ = Error{kind, std::move(text)};
}

void Transfer::step() {
  int running = 0;
  std::size_t before = body_.size();
  bool head_before = head_done_;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) finish(msg->data.result);
  // Goes back to the caller as soon as there is news. Polling first could hold back bytes or a
  // head that have already arrived for up to a second.
  if (finished_ || body_.size() != before || head_done_ != head_before) return;
  curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
}

std::expected<void, Error> Transfer::await_head() {
  while (!head_done_) {
    // Tested before each step, so a token that has already fired ends the call before libcurl does
    // any work. Body bytes that arrive along with the head stay in body_ for next_chunk.
    if (token_ && token_->is_cancelled()) return std::unexpected(cancelled());
    if (finished_) {
      if (error_) return std::unexpected(*error_);
      return std::unexpected(Error{ErrorKind::Transport, "connection closed before a response"});
    }
    step();
  }
  return {};
}

std::expected<std::optional<std::string>, Error> Transfer::next_chunk() {
  while (true) {
    // An earlier error is kept, so a late cancellation does not replace a failure already
    // recorded.
    if (token_ && token_->is_cancelled() && !error_) error_ = cancelled();
    // Buffered bytes go out before a transport or timeout error, so the reader gets everything
    // that arrived. After a cancellation they are withheld and the error is returned at once.
    if (!body_.empty() && !(error_ && error_->kind == ErrorKind::Cancelled)) {
      std::string chunk = std::move(body_);
      body_.clear();
      return chunk;
    }
    if (paused_) {
      // Cleared before the call because curl_easy_pause may deliver the held bytes right away
      // through write_cb, which can pause again and set the flag anew. The loop then starts over
      // to hand out those bytes without polling.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      continue;
    }
    // error_ is not reset, so further reads return the same error.
    if (error_) return std::unexpected(*error_);
    if (finished_) return std::optional<std::string>();
    step();
  }
}

}  // namespace vorl::base::http::internal
