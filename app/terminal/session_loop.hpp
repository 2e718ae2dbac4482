// The one thread that owns the shell's terminal: it serves the session's
// commands in order, batches and broadcasts the output, and hands the agent's
// commands to the tracker. Reached only through SessionShared.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "app/terminal/command_tracker.hpp"
#include "app/terminal/output_hub.hpp"
#include "app/terminal/pty_process.hpp"
#include "app/terminal/wake_fd.hpp"
#include "base/cancel.hpp"
#include "base/files.hpp"
#include "base/locked.hpp"

namespace vorl::app::terminal {

struct ExecuteCommand {
  ExecRequest request;
};
struct TerminateCommand {
  ReplySlot<bool> reply;
};
struct ResizeCommand {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  ReplySlot<std::expected<void, std::string>> reply;
};
struct InputCommand {
  std::string text;
};
struct InterruptCommand {};
// Ctrl+C only for a command typed for a call under `run`.
struct InterruptRunCommand {
  base::CancelToken run;
};
using SessionCommand = std::variant<ExecuteCommand, TerminateCommand, ResizeCommand, InputCommand,
                                    InterruptCommand, InterruptRunCommand>;

// What the handle and the loop share. Thread-safe.
class SessionShared {
 public:
  // False once the loop has ended; the command is then dropped, unanswered.
  bool send(SessionCommand command);
  // The commands queued so far; after close() none are taken any more.
  [[nodiscard]] std::deque<SessionCommand> take_all();
  // Whether a command waits to be taken.
  [[nodiscard]] bool has_commands();
  void close();

  WakeFd wake;  // commands and output both wake the loop
  OutputHub hub;
  base::Locked<CommandOrigin> origin;

 private:
  std::mutex mutex_;
  std::deque<SessionCommand> commands_;
  bool closed_ = false;
};

struct SessionParts {
  std::unique_ptr<PtyProcess> pty;
  std::string nonce;
  bool markers = true;  // the shell is bash with our rc file
  TrackerOptions options;
  std::optional<base::TempFile> rc_file;
};

// Runs until Terminate, the end of the shell, or stop; then closes `shared`
// and releases the terminal.
void run_session_loop(const std::shared_ptr<SessionShared>& shared, SessionParts parts,
                      std::stop_token stop);

}  // namespace vorl::app::terminal
