// The application's one persistent shell: bash on a pseudo-terminal, shared
// by the terminal panel (keystrokes, size, the output stream) and the agent's
// "bash" tool (whole command lines, each answered with its output and exit
// status). Every user goes through the session's command queue, which one
// loop thread serves in order.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/terminal/command_tracker.hpp"
#include "app/terminal/shell_events.hpp"
#include "base/cancel.hpp"

namespace vorl::app::terminal {

inline constexpr std::string_view kChannelClosed = "channel closed";
inline constexpr std::string_view kCommandCancelled = "Command cancelled";
inline constexpr std::chrono::milliseconds kOutputFrame{16};
inline constexpr std::size_t kOutputFrameBytes = 64 * 1024;

struct SessionOptions {
  // Without it (not executable) the session runs /bin/sh and reads prompts.
  std::filesystem::path shell = "/bin/bash";
  TrackerOptions tracker;
};

class SessionShared;

// Thread-safe; share it by shared_ptr. Releasing the last reference ends the
// shell and every subscription.
class ShellSession {
 public:
  // Starts the shell in `cwd` (none: the current folder); fails with the
  // terminal's or the program's error text.
  [[nodiscard]] static std::expected<std::shared_ptr<ShellSession>, std::string> create(
      const std::optional<std::filesystem::path>& cwd, SessionOptions options = {});
  ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  // Runs one command line and waits for its end. It is typed only when the
  // shell can take it: after start-up, at the shell's prompt, or at the
  // prompt of a program the agent's previous command left running; until
  // then, and while it runs, its ceiling counts. Errors: "channel closed"
  // (the loop has ended), "Failed to receive response: channel closed" (the
  // command was dropped: a newer Execute came, or the session ended), and
  // "Command cancelled" once `call` is cancelled (the command, if typed,
  // runs on; the caller just stops waiting).
  [[nodiscard]] std::expected<ExecResult, std::string> execute(
      std::string command, const base::CancelToken& call = base::CancelToken());
  // Ends the shell; the subscriptions stay open until the session is released.
  [[nodiscard]] std::expected<void, std::string> terminate();
  [[nodiscard]] std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols);
  // Keystrokes of the panel, written unchanged.
  [[nodiscard]] std::expected<void, std::string> input(std::string text);
  // Ctrl+C to the shell's terminal, ahead of any keystrokes still queued.
  [[nodiscard]] std::expected<void, std::string> interrupt();

  // Who typed the command the shell runs now (or is about to run): nobody
  // (at the prompt), the panel, or the "bash" tool for the call whose token
  // it was given. The chat driver's stop uses interrupt_run(run token), which
  // sends Ctrl+C only when that call descends from `run`, so stopping one run
  // never interrupts the user's or another run's command; a command of the
  // run that still waits to be typed is dropped. Typing into the panel while
  // the agent's command runs does not change the record.
  [[nodiscard]] CommandOrigin current_origin() const;
  [[nodiscard]] std::expected<void, std::string> interrupt_run(const base::CancelToken& run);

  // A new subscription: the start-up output (banner, first prompt) as one
  // Output first, then every later event, in order. Output is gathered for
  // a frame at most, in pieces of about kOutputFrameBytes at most. The shell
  // is read at its own pace always: a Paced subscriber that has fallen
  // kPacedQueuedPieces behind misses the output from then on until it has
  // caught up, and then gets one line that says how much it missed and the
  // screen's latest rows, in the modes the missed part left.
  // Ctrl+C that interrupts the foreground job cuts what the job printed
  // before it and was not yet delivered to the screen's last rows, so the
  // prompt after it follows at once.
  [[nodiscard]] std::shared_ptr<ShellOutputChannel> subscribe_output(OutputReader reader = OutputReader::Free);

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  ShellSession(std::shared_ptr<SessionShared> shared, pid_t pid, SessionOptions options);

  std::shared_ptr<SessionShared> shared_;
  pid_t pid_;
  SessionOptions options_;
  std::jthread loop_;
};

}  // namespace vorl::app::terminal
