// The session loop: one wait on the wake descriptor per cycle, at most 100 ms.
#include "app/terminal/session_loop.hpp"

#include <algorithm>
#include <chrono>

#include "app/terminal/session_log.hpp"
#include "app/terminal/shell_session.hpp"
#include "app/terminal/stripper.hpp"
#include "base/utf8.hpp"

namespace vorl::app::terminal {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongestWait{100};
// How often the loop looks whether a page that fell behind has caught up.
constexpr milliseconds kSkippingWait{4};
// The terminal's height until the panel gives it its own (pty_spawn's).
constexpr std::uint16_t kDefaultRows = 25;

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

class SessionLoop final : public TerminalSide {
 public:
  SessionLoop(std::shared_ptr<SessionShared> shared, SessionParts parts)
      : shared_(std::move(shared)),
        pty_(std::move(parts.pty)),
        rc_file_(std::move(parts.rc_file)),
        tracker_(std::move(parts.nonce), parts.markers, parts.options, SteadyClock::now(),
                 &shared_->origin),
        last_flush_(SteadyClock::now()) {}

  void run(const std::stop_token& stop) {
    session_logger()->info("session_loop started");
    while (!stop.stop_requested()) {
      if (!pty_->is_alive()) {
        shell_ended();
        break;
      }
      tracker_.tick(SteadyClock::now(), *this);
      read_output();
      if (frame_due()) flush();
      shared_->hub.release_skipped();
      if (!serve_commands()) break;
      tracker_.tick(SteadyClock::now(), *this);
      shared_->wake.wait(wait_time());
    }
    shared_->close();
  }

  void type(std::string_view keys) override {
    if (auto written = pty_->write(keys); !written) {
      session_logger()->warn("session_loop: write error: {}", written.error());
    }
  }
  void interrupt() override {
    if (auto sent = pty_->interrupt(); !sent) {
      session_logger()->warn("session_loop: interrupt error: {}", sent.error());
    }
  }
  // Ctrl+C from a user of the session (not the tracker's own).
  void interrupt_and_cut() {
    interrupt();
    cut_backlog();
  }
  bool program_in_foreground() override { return pty_->program_in_foreground(); }
  std::optional<TerminalModes> modes() override { return pty_->modes(); }

 private:
  // What is queued now, not what arrives meanwhile: a flood of output must
  // not keep the loop from its commands and time-outs. The shell is read at
  // its own pace whoever takes the output: a page that falls behind has the
  // output skipped for it (OutputHub), and the program printing it never
  // waits for the page. A command that comes meanwhile (a Ctrl+C) is served
  // before the next chunk.
  void read_output() {
    for (std::size_t taken = 0; taken < kPtyQueuedBytes && !shared_->has_commands();) {
      auto chunk = pty_->read(milliseconds(0));
      if (!chunk) {
        if (!read_failed_) session_logger()->warn("session_loop: read error: {}", chunk.error());
        read_failed_ = true;
        return;
      }
      if (chunk->empty()) return;
      taken += chunk->size();
      take_chunk(*chunk);
    }
  }

  void take_chunk(std::string_view chunk) {
    const std::string text = decoder_.feed(chunk);
    buffer_.append(text);
    const StrippedText stripped = stripper_.feed(text);
    // What the shell printed up to a mark reaches the panel before the
    // mark's answer reaches the agent.
    if (!stripped.marks.empty()) flush();
    tracker_.output(stripped, SteadyClock::now());
    if (rc_file_ && !tracker_.starting()) rc_file_.reset();
    if (!cutting_ && frame_due()) flush();
  }

  // Output after a quiet frame goes at once; output that follows it is
  // gathered until the next frame or a full piece.
  [[nodiscard]] bool frame_due() const {
    return !buffer_.empty() &&
           (buffer_.size() >= kOutputFrameBytes || SteadyClock::now() - last_flush_ >= kOutputFrame);
  }

  // When Ctrl+C is a signal, the terminal discards what the interrupted job
  // printed and it still held. What was read from it already and not yet
  // delivered goes the same way down to the screen's last rows, reset and
  // in the modes it set, as a skip is shown, so that the prompt after the
  // ^C shows at once rather than after a flood that scrolls by unread. The
  // tracker still sees all of it.
  void cut_backlog() {
    const auto modes = pty_->modes();
    if (!modes || !modes->signals) return;
    cutting_ = true;
    for (std::size_t taken = 0; taken < kPtyQueuedBytes;) {
      auto chunk = pty_->read(milliseconds(0));
      if (!chunk || chunk->empty()) break;
      taken += chunk->size();
      take_chunk(*chunk);
    }
    cut_buffer();
    cutting_ = false;
  }

  void cut_buffer() {
    if (cutting_) buffer_ = shared_->hub.cut_backlog(buffer_, rows_);
  }

  void flush() {
    cut_buffer();
    if (buffer_.empty()) return;
    shared_->hub.broadcast(ShellOutput{std::move(buffer_)}, tracker_.starting());
    buffer_.clear();
    last_flush_ = SteadyClock::now();
  }

  void shell_ended() {
    shared_->close();  // whoever learns of the end finds the session closed
    buffer_.append(decoder_.finish());
    flush();
    shared_->hub.broadcast(ShellExit{-1}, false);
    tracker_.end(kSessionTerminatedText);
  }

  // False when the loop is to end.
  bool serve_commands() {
    for (SessionCommand& command : shared_->take_all()) {
      if (!serve(command)) return false;
    }
    return true;
  }

  bool serve(SessionCommand& command) {
    return std::visit(
        Overloaded{
            [&](ExecuteCommand& execute) {
              flush();
              tracker_.execute(std::move(execute.request));
              return true;
            },
            [&](TerminateCommand& terminate) {
              pty_->kill();
              shared_->close();  // later sends fail from now on
              terminate.reply.answer(true);
              return false;
            },
            [&](ResizeCommand& resize) {
              auto resized = pty_->resize(resize.rows, resize.cols);
              if (resized) {
                rows_ = resize.rows;
                shared_->hub.set_rows(rows_);
              }
              resize.reply.answer(std::move(resized));
              return true;
            },
            [&](InputCommand& input) {
              tracker_.panel_input(input.text);
              if (auto written = pty_->write(input.text); !written) {
                session_logger()->warn("session_loop: input write error: {}", written.error());
              }
              return true;
            },
            [&](InterruptCommand&) {
              session_logger()->info("session_loop: received interrupt command");
              interrupt_and_cut();
              return true;
            },
            [&](InterruptRunCommand& run) {
              if (tracker_.owned_by_run(run.run)) {
                session_logger()->info("session_loop: interrupting the run's command");
                interrupt_and_cut();
              }
              return true;
            },
        },
        command);
  }

  milliseconds wait_time() const {
    const auto now = SteadyClock::now();
    auto due = std::min(now + kLongestWait, tracker_.next_due(now));
    if (!buffer_.empty()) due = std::min(due, last_flush_ + kOutputFrame);
    if (shared_->hub.skipping()) due = std::min(due, now + kSkippingWait);
    return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(due - now));
  }

  std::shared_ptr<SessionShared> shared_;
  std::unique_ptr<PtyProcess> pty_;
  std::optional<base::TempFile> rc_file_;  // removed by bash; here in case it never ran
  CommandTracker tracker_;
  base::Utf8Decoder decoder_;
  TerminalStripper stripper_;
  std::string buffer_;  // output not yet broadcast
  SteadyClock::time_point last_flush_;
  std::uint16_t rows_ = kDefaultRows;
  bool cutting_ = false;    // the backlog before a Ctrl+C is being cut
  bool read_failed_ = false;
};

}  // namespace

bool SessionShared::send(SessionCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::move(command));
  }
  wake.signal();
  return true;
}

bool SessionShared::has_commands() {
  std::lock_guard lock(mutex_);
  return !commands_.empty();
}

std::deque<SessionCommand> SessionShared::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(commands_, {});
}

void SessionShared::close() {
  std::deque<SessionCommand> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(commands_);
  }
  // Dropped outside the lock: their reply slots close, and waiters see lost replies.
}

void run_session_loop(const std::shared_ptr<SessionShared>& shared, SessionParts parts,
                      std::stop_token stop) {
  SessionLoop loop(shared, std::move(parts));
  loop.run(stop);
}

}  // namespace vorl::app::terminal
