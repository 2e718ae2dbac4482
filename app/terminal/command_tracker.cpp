// The agent's commands between their arrival and their answer.
#include "app/terminal/command_tracker.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/terminal/prompt_heuristics.hpp"
#include "app/terminal/rc_file.hpp"
#include "app/terminal/session_log.hpp"
#include "base/utf8.hpp"

namespace vorl::app::terminal {
namespace {

// Enough of the start-up output for the prompt rules, which read its end.
constexpr std::size_t kStartUpTextBytes = 64 * 1024;

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

std::string with_note(std::string output, std::string_view note) {
  if (output.empty()) return std::string(note);
  return output.append("\n").append(note);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// One line is typed as it is; several go as one bracketed paste, so the shell
// reads them as one command line (a heredoc, a function) and runs it once.
std::string shell_keys(std::string_view command, bool clear_line) {
  std::string keys = clear_line ? std::string(kClearLineKeys) : std::string();
  if (has_line_break(command)) {
    keys.append(kPasteStart).append(command).append(kPasteEnd);
  } else {
    keys.append(command);
  }
  return keys.append("\r");
}

}  // namespace

void CommandOutput::append(std::string_view text) {
  total_ += text.size();
  if (kept_.size() < kCommandOutputBytes) {
    kept_.append(base::truncate_utf8(text, kCommandOutputBytes - kept_.size()));
  }
}

void CommandOutput::clear() {
  kept_.clear();
  total_ = 0;
}

std::string CommandOutput::text() const {
  if (!cut()) return kept_;
  std::string text = kept_;
  if (!text.ends_with('\n')) text.push_back('\n');
  return text + fmt::format("[output cut: {} bytes in all]", total_);
}

CommandTracker::CommandTracker(std::string nonce, bool markers, TrackerOptions options,
                               SteadyClock::time_point start, base::Locked<CommandOrigin>* published)
    : nonce_(std::move(nonce)),
      markers_(markers),
      options_(options),
      start_(start),
      published_(published),
      last_output_(start) {}

void CommandTracker::execute(ExecRequest request) {
  if (auto refusal = check_interactive_command(request.command)) {
    request.reply.answer({std::move(*refusal), 1, false});
    return;
  }
  if (awaiting_password_) {
    request.reply.answer({std::string(kPasswordText), 1, true});
    return;
  }
  // The caller of a command that is still running loses its answer; a
  // command still waiting to be typed is dropped.
  if (typed_) typed_->reply = {};
  waiting_ = std::move(request);
}

void CommandTracker::panel_input(std::string_view text) {
  panel_typed_ = true;
  // Enter at the prompt starts a line of the user's; the agent waits for its end.
  if (markers_ && shell_ == Shell::AtPrompt && has_line_break(text)) shell_ = Shell::Busy;
}

void CommandTracker::output(const StrippedText& piece, SteadyClock::time_point now) {
  last_output_ = now;
  std::size_t at = 0;
  for (const ShellMark& mark : piece.marks) {
    text(std::string_view(piece.text).substr(at, mark.offset - at));
    at = mark.offset;
    this->mark(mark.payload);
  }
  text(std::string_view(piece.text).substr(at));
}

void CommandTracker::text(std::string_view text) {
  if (text.empty()) return;
  if (shell_ == Shell::Starting) {
    start_up_text_.append(text);
    if (start_up_text_.size() > 2 * kStartUpTextBytes) {
      start_up_text_.erase(0, start_up_text_.size() - kStartUpTextBytes);
    }
  }
  if (typed_) typed_->output.append(text);
}

void CommandTracker::mark(std::string_view payload) {
  const std::optional<Mark> mark = parse_mark(payload, nonce_);
  if (!mark) return;
  markers_ = true;  // a slow ~/.bashrc may have outlasted the wait
  switch (mark->kind) {
    case MarkKind::Start:
      if (shell_ != Shell::Starting) shell_ = Shell::Busy;
      if (!typed_) {
        set_origin({Typist::Panel, std::nullopt});
      } else if (!typed_->started) {
        typed_->started = true;
        typed_->continuation = false;
        typed_->output.clear();  // the echo of the typed line
      }
      return;
    case MarkKind::Continuation:
      if (typed_) typed_->continuation = true;
      return;
    case MarkKind::End:
      end_mark_seen_ = true;
      command_ended(mark->status);
      return;
  }
}

void CommandTracker::command_ended(int status) {
  // The record is cleared before the caller learns of the end.
  set_origin({});
  if (typed_ && !typed_->reply.empty()) answer({output_so_far(), status, false});
  typed_.reset();
  if (shell_ != Shell::Starting) shell_ = Shell::AtPrompt;
  at_program_prompt_ = false;
  awaiting_password_ = false;
  panel_typed_ = false;
}

void CommandTracker::tick(SteadyClock::time_point now, TerminalSide& terminal) {
  finish_start_up(now);
  expire(now, terminal);
  judge_pause(now, terminal);
  type_waiting(now, terminal);
}

void CommandTracker::finish_start_up(SteadyClock::time_point now) {
  if (shell_ != Shell::Starting) return;
  const bool waited_out = now - start_ >= options_.marker_wait;
  if (markers_ && !end_mark_seen_ && waited_out) {
    markers_ = false;
    if (!warned_no_marks_) {
      warned_no_marks_ = true;
      session_logger()->warn(
          "session_loop: the shell printed no prompt mark in {} ms; commands now end at a "
          "recognised prompt",
          options_.marker_wait.count());
    }
  }
  if (!paused(now)) return;
  if (markers_ ? end_mark_seen_ : (waited_out || detect_prompt(start_up_text_))) {
    shell_ = Shell::AtPrompt;
    start_up_text_.clear();
  }
}

void CommandTracker::expire(SteadyClock::time_point now, TerminalSide& terminal) {
  if (waiting_ && waiting_->call.is_cancelled()) {
    waiting_.reset();
  } else if (waiting_ && now >= waiting_->deadline) {
    waiting_->reply.answer({std::string(kShellBusyText), 1, false});
    waiting_.reset();
  }
  if (!typed_ || typed_->reply.empty()) return;
  if (typed_->call.is_cancelled()) {
    typed_->reply = {};  // its caller has stopped waiting; the command runs on
  } else if (now >= typed_->deadline) {
    terminal.interrupt();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.ceiling).count();
    answer({with_note(output_so_far(),
                      fmt::format("[Command timed out after {} seconds; Ctrl+C sent to the shell]", seconds)),
            124, false});
  }
}

// Once output has paused after a command was typed: a password question, an
// unfinished line, or (where marks cannot tell) a prompt.
void CommandTracker::judge_pause(SteadyClock::time_point now, TerminalSide& terminal) {
  if (!typed_ || !paused(now)) return;
  const SteadyClock::time_point quiet_since = std::max(last_output_, typed_->typed_at);
  if (judged_pause_of_ == quiet_since) return;
  judged_pause_of_ = quiet_since;
  const std::string& seen = typed_->output.kept();
  const std::optional<TerminalModes> modes = terminal.modes();
  const bool answered = typed_->reply.empty();
  // getpass, sudo, read -s: no echo, but whole lines.
  if (!answered && modes && !modes->echo && modes->canonical && detect_password_prompt(seen)) {
    answer({with_note(output_so_far(), kPasswordText), 0, true});
    awaiting_password_ = true;
    return;
  }
  if (markers_) {
    if (answered) return;
    if (typed_->continuation) {
      terminal.interrupt();
      answer({with_note(output_so_far(), kIncompleteNote), 130, false});
    } else if (modes && !modes->echo && !modes->canonical && !terminal.program_in_foreground() &&
               detect_prompt(seen)) {
      // A program the command started (an interpreter, a client) reads its own lines.
      answer({clean_command_output(seen, typed_->command), 0, false});
      at_program_prompt_ = true;
    }
    return;
  }
  if (detect_prompt(seen)) {
    set_origin({});
    if (!answered) answer({clean_command_output(seen, typed_->command), 0, false});
    typed_.reset();
    shell_ = Shell::AtPrompt;
    awaiting_password_ = false;
  }
}

bool CommandTracker::can_type() const {
  if (awaiting_password_) return false;
  return at_program_prompt_ || (shell_ == Shell::AtPrompt && !typed_);
}

void CommandTracker::type_waiting(SteadyClock::time_point now, TerminalSide& terminal) {
  if (!waiting_ || !can_type()) return;
  ExecRequest request = std::move(*waiting_);
  waiting_.reset();
  const bool to_shell = markers_ && !at_program_prompt_;
  terminal.type(to_shell ? shell_keys(request.command, panel_typed_) : request.command + "\r");
  panel_typed_ = false;
  at_program_prompt_ = false;
  shell_ = Shell::Busy;
  set_origin({Typist::Tool, request.call});
  typed_.emplace();
  typed_->command = std::move(request.command);
  typed_->call = std::move(request.call);
  typed_->reply = std::move(request.reply);
  typed_->deadline = request.deadline;
  typed_->typed_at = now;
}

bool CommandTracker::owned_by_run(const base::CancelToken& run) {
  if (waiting_ && waiting_->call.descends_from(run)) waiting_.reset();
  return origin_.typist == Typist::Tool && origin_.call && origin_.call->descends_from(run);
}

void CommandTracker::end(std::string_view text) {
  const ExecResult ended{std::string(text), -1, false};
  if (waiting_) waiting_->reply.answer(ended);
  if (typed_) typed_->reply.answer(ended);
  waiting_.reset();
  typed_.reset();
}

SteadyClock::time_point CommandTracker::next_due(SteadyClock::time_point now) const {
  SteadyClock::time_point due = SteadyClock::time_point::max();
  // Moments already past have been judged; only new output changes them.
  auto consider = [&](SteadyClock::time_point at) {
    if (at > now) due = std::min(due, at);
  };
  if (shell_ == Shell::Starting) {
    consider(last_output_ + options_.settle);
    consider(start_ + options_.marker_wait);
  }
  if (waiting_) consider(waiting_->deadline);
  if (typed_) {
    if (!typed_->reply.empty()) consider(typed_->deadline);
    consider(std::max(last_output_, typed_->typed_at) + options_.settle);
  }
  return due;
}

bool CommandTracker::paused(SteadyClock::time_point now) const {
  SteadyClock::time_point quiet_since = last_output_;
  if (typed_) quiet_since = std::max(quiet_since, typed_->typed_at);
  return now - quiet_since >= options_.settle;
}

std::string CommandTracker::output_so_far() const {
  if (typed_->started) return typed_->output.text();
  std::string seen = typed_->output.text();
  // With marks but no start mark the shell ran nothing (a blank line, a
  // comment, a syntax error). The first line is then the echo of the typed
  // line, behind whatever of the last prompt was still on its way when the
  // line was typed.
  if (const std::size_t feed = seen.find('\n'); markers_ && feed != std::string::npos) {
    seen.erase(0, feed + 1);
  }
  return clean_command_output(seen, typed_->command);
}

void CommandTracker::answer(ExecResult result) {
  if (typed_->output.cut()) result.printed = typed_->output.total();
  typed_->reply.answer(std::move(result));
}

void CommandTracker::set_origin(CommandOrigin origin) {
  origin_ = std::move(origin);
  if (published_) *published_->lock() = origin_;
}

}  // namespace vorl::app::terminal
