// The shell session's judgement of the agent's commands: when one may be
// typed, who typed the command that runs, and when and how it ended. It reads
// the rc file's marks where the shell prints them and the prompt heuristics
// where it does not; it does no I/O of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/terminal/pty_process.hpp"
#include "app/terminal/shell_events.hpp"
#include "app/terminal/stripper.hpp"
#include "base/cancel.hpp"
#include "base/locked.hpp"

namespace vorl::app::terminal {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kCommandOutputBytes = 1024 * 1024;
inline constexpr std::string_view kPasswordText =
    "The command is waiting for a password. The user must type it in the terminal panel; the "
    "agent cannot enter it.";
inline constexpr std::string_view kShellBusyText =
    "The shell is busy with another command; nothing was run.";
inline constexpr std::string_view kIncompleteNote =
    "[Command incomplete: the shell asked for more input; the line was discarded]";
inline constexpr std::string_view kSessionTerminatedText = "Shell session terminated";

struct TrackerOptions {
  // From an Execute's arrival to its answer, the wait to be typed included.
  std::chrono::milliseconds ceiling = std::chrono::seconds(300);
  // How long output must pause before a prompt or a question is believed.
  std::chrono::milliseconds settle = std::chrono::milliseconds(300);
  // Without a mark by then the shell is taken as one that prints none.
  std::chrono::milliseconds marker_wait = std::chrono::seconds(10);
};

struct ExecRequest {
  std::string command;
  base::CancelToken call;  // the tool call it was typed for; cancelling drops it
  ReplySlot<ExecResult> reply;
  SteadyClock::time_point deadline;
};

enum class Typist { Nobody, Panel, Tool };

// Who typed the command the shell is running (or is about to run).
struct CommandOrigin {
  Typist typist = Typist::Nobody;
  std::optional<base::CancelToken> call;  // Tool: the call's token
};

// What the tracker needs of the terminal.
class TerminalSide {
 public:
  virtual ~TerminalSide() = default;
  virtual void type(std::string_view keys) = 0;
  virtual void interrupt() = 0;
  [[nodiscard]] virtual bool program_in_foreground() = 0;
  [[nodiscard]] virtual std::optional<TerminalModes> modes() = 0;
};

// A command's output as the agent gets it: the first kCommandOutputBytes
// and a count of the rest.
class CommandOutput {
 public:
  void append(std::string_view text);
  void clear();
  [[nodiscard]] const std::string& kept() const { return kept_; }
  [[nodiscard]] std::size_t total() const { return total_; }
  [[nodiscard]] bool cut() const { return total_ > kept_.size(); }
  [[nodiscard]] std::string text() const;

 private:
  std::string kept_;
  std::size_t total_ = 0;
};

// Not thread-safe: the session loop's own.
class CommandTracker {
 public:
  // `published` receives every change of origin() at once, for other threads.
  CommandTracker(std::string nonce, bool markers, TrackerOptions options, SteadyClock::time_point start,
                 base::Locked<CommandOrigin>* published = nullptr);

  void execute(ExecRequest request);
  void panel_input(std::string_view text);
  void output(const StrippedText& piece, SteadyClock::time_point now);
  // Time-outs, pauses and typing. Call after output and commands, and by next_due.
  void tick(SteadyClock::time_point now, TerminalSide& terminal);
  // Ctrl+C is due: the running command was typed for a call under `run`. A
  // command of that run still waiting to be typed is dropped.
  [[nodiscard]] bool owned_by_run(const base::CancelToken& run);
  // The console ended: every caller gets {text, -1, false}.
  void end(std::string_view text);

  [[nodiscard]] SteadyClock::time_point next_due(SteadyClock::time_point now) const;
  [[nodiscard]] bool starting() const { return shell_ == Shell::Starting; }
  [[nodiscard]] bool reads_marks() const { return markers_; }
  [[nodiscard]] const CommandOrigin& origin() const { return origin_; }

 private:
  enum class Shell { Starting, AtPrompt, Busy };

  struct TypedCommand {
    std::string command;
    base::CancelToken call;
    ReplySlot<ExecResult> reply;  // empty once answered
    SteadyClock::time_point deadline;
    SteadyClock::time_point typed_at;
    CommandOutput output;
    bool started = false;       // its start mark came
    bool continuation = false;  // the last mark since it was typed asks for more input
  };

  void text(std::string_view text);
  void mark(std::string_view payload);
  void command_ended(int status);
  void finish_start_up(SteadyClock::time_point now);
  void expire(SteadyClock::time_point now, TerminalSide& terminal);
  void judge_pause(SteadyClock::time_point now, TerminalSide& terminal);
  void type_waiting(SteadyClock::time_point now, TerminalSide& terminal);
  [[nodiscard]] bool can_type() const;
  [[nodiscard]] bool paused(SteadyClock::time_point now) const;
  [[nodiscard]] std::string output_so_far() const;
  void answer(ExecResult result);
  void set_origin(CommandOrigin origin);

  const std::string nonce_;
  bool markers_;
  const TrackerOptions options_;
  const SteadyClock::time_point start_;
  Shell shell_ = Shell::Starting;
  bool end_mark_seen_ = false;
  bool warned_no_marks_ = false;
  bool at_program_prompt_ = false;  // the last agent command left a program at its prompt
  bool awaiting_password_ = false;
  bool panel_typed_ = false;        // since the last prompt
  std::optional<ExecRequest> waiting_;
  std::optional<TypedCommand> typed_;
  CommandOrigin origin_;
  base::Locked<CommandOrigin>* published_;
  std::string start_up_text_;
  SteadyClock::time_point last_output_;
  SteadyClock::time_point judged_pause_of_;  // the last output a pause was judged for
};

}  // namespace vorl::app::terminal
