// The terminal commands and the output listener they start.
#include "app/commands/shell/shell_commands.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>

#include "app/commands/args.hpp"
#include "app/runtime.hpp"
#include "app/terminal/shell_session.hpp"
#include "app/terminal/shell_start.hpp"
#include "app/tools/shell_output_event.hpp"
#include "base/channel.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;

auto shell_logger() { return base::log::get("vorl_agent_lib::commands::shell"); }

// Output pieces the page may have been given and not yet written: enough to
// keep it busy while the word that it wrote one travels back, few enough
// that a Ctrl+C is not long behind them. The shell never waits for them:
// what the page falls behind on meanwhile is skipped for it (OutputHub).
constexpr std::size_t kPiecesInPage = 8;
// And the bytes in them. The page's terminal takes a few MB a second of a
// flood and gives the page's other work (the keys) its turn only between
// the pieces it writes, never inside one: a flood's pieces (a frame of
// output each, 64 KiB) go in parts of kPagePartBytes, and the page holds
// a few milliseconds of drawing at most, as a terminal over a bare
// pseudo-terminal does with the few KiB each read gives it. With fewer
// bytes in it, the page waits for its next part: a `cat` of 200 KB took it
// half as long again as such a terminal.
constexpr std::size_t kPagePartBytes = 4 * 1024;
constexpr std::size_t kBytesInPage = 32 * 1024;
// A page that has said nothing for this long gets one frame of output more
// anyway (kOutputFrameBytes, in its parts), so that a page that lost a word
// still shows the newest output now and then. Never more: what the page
// fell behind on comes as one piece of up to its scrollback (megabytes of
// long rows), and all of it at once would keep a page that was only slow
// busy, and silent, for longer still.
constexpr std::chrono::seconds kPageWriteLimit{2};
constexpr std::size_t kSilentPageBytes = terminal::kOutputFrameBytes;

// The pieces in the page: with kPiecesInPage of them, or kBytesInPage in
// them, the listener takes no more from the session until the page catches
// up. Every piece given counts until the page says it has written it,
// however late that comes.
//
//   PiecesInPage page(app);              // one per subscription forwarded
//   if (!page.emit(text, token)) stop;   // each Output, in order: given in parts as the page
//                                        // has room; false once `token` is cancelled
class PiecesInPage {
 public:
  explicit PiecesInPage(AppHandle app) : app_(std::move(app)) {}

  // In parts of kPagePartBytes at most, never cut inside a character. False
  // once `token` is cancelled while waiting for room.
  bool emit(std::string_view text, const base::CancelToken& token) {
    std::size_t unasked = 0;  // what a silent page is still given without room
    while (!text.empty()) {
      std::string_view part = base::truncate_utf8(text, kPagePartBytes);
      if (part.empty()) part = text.substr(0, kPagePartBytes);  // not UTF-8: cut anywhere
      if (part.size() > unasked) {
        const auto waited = wait_for_room(part.size(), token);
        if (waited == base::RecvError::Cancelled) return false;
        unasked = waited == base::RecvError::TimedOut ? kSilentPageBytes : part.size();
      }
      unasked -= part.size();
      give(std::string(part));
      text.remove_prefix(part.size());
    }
    return true;
  }

 private:
  // Until the page has room for `bytes`; the error when the page said
  // nothing for kPageWriteLimit or `token` was cancelled.
  std::optional<base::RecvError> wait_for_room(std::size_t bytes, const base::CancelToken& token) {
    take_written(std::chrono::seconds(0), token);
    while (!room_for(bytes)) {
      if (auto waited = take_written(kPageWriteLimit, token)) return waited;
    }
    return std::nullopt;
  }

  void give(std::string text) {
    const std::size_t bytes = text.size();
    ++given_;
    bytes_given_ += bytes;
    app_.emit_handled("shell_output_stream", json(std::move(text)),
                      [written = written_, bytes] { [[maybe_unused]] const auto sent = written->try_send(bytes); });
  }

  // Counts every word of a piece written that has come; waits up to `limit`
  // for the first. The error, if none came.
  std::optional<base::RecvError> take_written(std::chrono::nanoseconds limit, const base::CancelToken& token) {
    auto written = written_->recv_for(limit, token);
    if (!written) return written.error();
    for (; written; written = written_->recv_for(std::chrono::seconds(0))) {
      --given_;
      bytes_given_ -= *written;
    }
    return std::nullopt;
  }

  [[nodiscard]] bool room_for(std::size_t bytes) const {
    return given_ == 0 || (given_ < kPiecesInPage && bytes_given_ + bytes <= kBytesInPage);
  }

  AppHandle app_;
  // Without a bound: a late word must never be lost, or the count would drift.
  std::shared_ptr<base::Channel<std::size_t>> written_ =
      std::make_shared<base::Channel<std::size_t>>(std::numeric_limits<std::size_t>::max());
  std::size_t given_ = 0;
  std::size_t bytes_given_ = 0;
};

std::shared_ptr<terminal::ShellSession> session_in(ShellSessionSlot& slot) { return *slot.lock(); }

CommandResult no_session() { return std::unexpected(std::string(kShellSessionNotInitialized)); }

CommandResult answer(std::expected<void, std::string> result, std::string_view log_form) {
  if (result) return json();
  shell_logger()->warn(fmt::runtime(log_form), result.error());
  return std::unexpected(std::move(result.error()));
}

// Forwards one subscription to the page until it ends, an Exit comes, or a
// newer subscription cancels it.
void forward_output(AppHandle app, base::CancelToken token,
                    std::shared_ptr<terminal::ShellOutputChannel> events) {
  shell_logger()->info("Shell output listener started");
  PiecesInPage page(app);
  for (;;) {
    auto event = events->recv(token);
    if (!event) {
      shell_logger()->info(event.error() == base::RecvError::Cancelled ? "Shell output listener cancelled"
                                                                       : "Shell output channel closed");
      break;
    }
    if (const auto* output = std::get_if<terminal::ShellOutput>(&*event)) {
      shell_logger()->info("Emitting shell_output_stream: {} chars", output->text.size());
      if (!page.emit(output->text, token)) {
        shell_logger()->info("Shell output listener cancelled");
        break;
      }
    } else if (const auto* error = std::get_if<terminal::ShellError>(&*event)) {
      shell_logger()->warn("Shell error: {}", error->text);
      app.emit("shell_error", json(error->text));
    } else if (const auto* exit = std::get_if<terminal::ShellExit>(&*event)) {
      shell_logger()->info("Shell exited with code: {}", exit->code);
      app.emit("shell_exit", json(exit->code));
      break;
    }
  }
  shell_logger()->info("Shell output listener finished");
}

}  // namespace

ListenerTokenSlot& shell_listener_token() {
  static auto* token = new ListenerTokenSlot();
  return *token;
}

ShellContext program_shell_context() { return {shell_session_slot(), shell_listener_token(), {}}; }

CommandResult shell_spawn(ShellContext& shell) {
  shell_logger()->info("Shell session spawn request received");
  if (session_in(shell.slot)) {
    shell_logger()->info("Shell session already exists, skipping spawn");
    return json();
  }
  // Created without the slot held; of two overlapping spawns the later store wins.
  const auto folder = terminal::shell_start_folder();
  auto session = terminal::start_shell_session(
      folder,
      [&](const std::string& error) {
        shell_logger()->warn("Failed to create shell session with cwd {}: {}, trying temp dir", folder.string(), error);
      },
      shell.session_options);
  if (!session) return std::unexpected(fmt::format("Failed to create shell session: {}", session.error()));
  std::shared_ptr<terminal::ShellSession> replaced;
  {
    auto slot = shell.slot.lock();
    replaced = std::exchange(*slot, std::move(*session));
  }
  shell_logger()->info("Shell session spawned successfully");
  return json();
}

CommandResult shell_input(ShellContext& shell, std::string input) {
  shell_logger()->info("shell_input: {} bytes", input.size());
  if (input == "\x03") return shell_interrupt(shell);
  auto session = session_in(shell.slot);
  if (!session) return no_session();
  return answer(session->input(std::move(input)), "shell_input failed: {}");
}

CommandResult shell_resize(ShellContext& shell, std::uint16_t rows, std::uint16_t cols) {
  shell_logger()->info("shell_resize: {}x{}", cols, rows);
  auto slot = shell.slot.lock();
  if (!*slot) return no_session();
  auto resized = (*slot)->resize(rows, cols);
  // The terminal's own refusal, as against a session that is gone.
  if (!resized && !resized.error().ends_with(terminal::kChannelClosed)) {
    resized = std::unexpected(fmt::format("Resize failed: {}", resized.error()));
  }
  return answer(std::move(resized), "shell_resize failed: {}");
}

CommandResult shell_interrupt(ShellContext& shell) {
  shell_logger()->info("shell_interrupt: sending Ctrl+C to shell");
  auto session = session_in(shell.slot);
  if (!session) return no_session();
  return answer(session->interrupt(), "shell_interrupt failed: {}");
}

CommandResult shell_terminate(ShellContext& shell) {
  shell_logger()->info("Shell session terminate request received");
  std::shared_ptr<terminal::ShellSession> released;
  {
    auto slot = shell.slot.lock();
    if (*slot) {
      if (auto ended = (*slot)->terminate(); ended) {
        shell_logger()->info("Shell session terminated");
      } else {
        shell_logger()->warn("shell_terminate failed: {}", ended.error());
      }
    }
    released = std::move(*slot);
    *slot = nullptr;
    shell_logger()->info("Shell session cleared from state");
  }
  return json();
}

CommandResult shell_subscribe_output(ShellContext& shell, const AppHandle& app) {
  shell_logger()->info("shell_subscribe_output called");
  base::CancelToken token;
  {
    auto stored = shell.listener_token.lock();
    if (*stored) {
      shell_logger()->info("Cancelling previous shell output listener");
      (*stored)->cancel();
    }
    *stored = token;
  }
  auto slot = shell.slot.lock();
  if (!*slot) return no_session();
  task_runner().spawn([app, token, events = (*slot)->subscribe_output(terminal::OutputReader::Paced)]() mutable {
    forward_output(std::move(app), std::move(token), std::move(events));
  });
  shell_logger()->info("Shell output subscription created");
  return json();
}

CommandResult shell_execute(const AppHandle& app, const std::string& command) {
  shell_logger()->debug("Executing command: {}", command);
  tools::emit_shell_output(app, command,
                           fmt::format("Command executed through persistent session: {}", command), 0);
  return json();
}

CommandResult shell_spawn_command(const CommandInput&) {
  ShellContext shell = program_shell_context();
  return shell_spawn(shell);
}

CommandResult shell_input_command(const CommandInput& in) {
  auto input = read_text(in, "input");
  if (!input) return std::unexpected(input.error());
  ShellContext shell = program_shell_context();
  return shell_input(shell, std::move(*input));
}

CommandResult shell_resize_command(const CommandInput& in) {
  auto rows = read_small_count(in, "rows");
  if (!rows) return std::unexpected(rows.error());
  auto cols = read_small_count(in, "cols");
  if (!cols) return std::unexpected(cols.error());
  ShellContext shell = program_shell_context();
  return shell_resize(shell, *rows, *cols);
}

CommandResult shell_interrupt_command(const CommandInput&) {
  ShellContext shell = program_shell_context();
  return shell_interrupt(shell);
}

CommandResult shell_terminate_command(const CommandInput&) {
  ShellContext shell = program_shell_context();
  return shell_terminate(shell);
}

CommandResult shell_subscribe_output_command(const CommandInput& in) {
  ShellContext shell = program_shell_context();
  return shell_subscribe_output(shell, in.app);
}

CommandResult shell_execute_command(const CommandInput& in) {
  auto command = read_text(in, "command");
  if (!command) return std::unexpected(command.error());
  if (auto cwd = read_text(in, "cwd"); !cwd) return std::unexpected(cwd.error());
  return shell_execute(in.app, *command);
}

}  // namespace vorl::app::commands
