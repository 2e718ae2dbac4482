// Starting the shell and the handle's operations, each a command to the loop.
#include "app/terminal/shell_session.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/terminal/rc_file.hpp"
#include "app/terminal/session_log.hpp"
#include "app/terminal/session_loop.hpp"
#include "app/terminal/shell_environment.hpp"
#include "core/tools/child_environment.hpp"

namespace vorl::app::terminal {
namespace {

// Starts the shell and turns calls on the handle into commands for the loop thread. create()
// prepares the command line and environment, spawns the program and hands the terminal over to the
// loop, after which the handle reaches it only through the shared state. Calls that need an answer
// send a reply slot and wait on its channel, while input and the interrupts return once queued. A
// refused send means the session is closed; a reply channel that closes without a value means the
// command was dropped.
constexpr const char* kPlainShell = "/bin/sh";

std::string lost_reply() { return fmt::format("Failed to receive response: {}", kChannelClosed); }

// The shell's command line, and its rc file when the shell is bash.
std::expected<PtyCommand, std::string> shell_command(const std::optional<std::filesystem::path>& cwd,
                                                     const SessionOptions& options,
                                                     std::string_view nonce,
                                                     std::optional<base::TempFile>& rc_file) {
  PtyCommand command;
  command.cwd = cwd;
  command.environment = shell_environment(core::tools::child_environment());
  // Decided before an rc file is written: on this path `rc_file` stays empty, which create() takes
  // to mean that no marks will come.
  if (::access(options.shell.c_str(), X_OK) != 0) {
    session_logger()->warn("{} cannot be run; the terminal runs {} and reads its prompts",
                           options.shell.string(), kPlainShell);
    command.program = kPlainShell;
    command.args = {"-i"};
    return command;
  }
  auto written = write_rc_file(nonce, core::tools::key_variable_names());
  if (!written) return std::unexpected(std::move(written.error()));
  rc_file.emplace(std::move(*written));
  command.program = options.shell;
  // Bash reads the --rcfile file in place of ~/.bashrc, and only when interactive, hence -i.
  command.args = {"--noprofile", "--rcfile", rc_file->path().string(), "-i"};
  return command;
}

}  // namespace

std::expected<std::shared_ptr<ShellSession>, std::string> ShellSession::create(
    const std::optional<std::filesystem::path>& cwd, SessionOptions options) {
  SessionParts parts;
  parts.nonce = make_nonce();
  parts.options = options.tracker;
  auto command = shell_command(cwd, options, parts.nonce, parts.rc_file);
  if (!command) return std::unexpected(std::move(command.error()));
  parts.markers = parts.rc_file.has_value();
  auto shared = std::make_shared<SessionShared>();
  if (!shared->wake.valid()) return std::unexpected(std::string(std::strerror(errno)));
  auto pty = PtyProcess::spawn(*command, [shared] { shared->wake.signal(); });
  if (!pty) return std::unexpected(std::move(pty.error()));
  // Read before the terminal is moved into `parts`, which the loop's thread then owns.
  const pid_t pid = (*pty)->pid();
  parts.pty = std::move(*pty);
  std::shared_ptr<ShellSession> session(new ShellSession(shared, pid, std::move(options)));
  // The thread holds `shared` but not the session. A reference to the session here would keep it
  // alive, and its destructor, which stops this thread, would not run.
  session->loop_ = std::jthread([shared, parts = std::move(parts)](std::stop_token stop) mutable {
    run_session_loop(shared, std::move(parts), std::move(stop));
  });
  session_logger()->info("Shell session created successfully");
  return session;
}

ShellSession::ShellSession(std::shared_ptr<SessionShared> shared, pid_t pid, SessionOptions options)
    : shared_(std::move(shared)), pid_(pid), options_(std::move(options)) {}

ShellSession::~ShellSession() {
  // The reply slot is empty, so the loop's answer goes nowhere. If the session is closed already
  // the send is refused, which does no harm here.
  shared_->send(TerminateCommand{});
  loop_.request_stop();
  // A stop request does not itself end the wait on the descriptor, so the loop is woken to see it.
  shared_->wake.signal();
  if (loop_.joinable()) loop_.join();
  // Only after the join, when the loop can broadcast nothing more.
  shared_->hub.close_all();
}

std::expected<ExecResult, std::string> ShellSession::execute(std::string command,
                                                             const base::CancelToken& call) {
  auto [slot, reply] = make_reply<ExecResult>();
  // The deadline is fixed before the command is queued, so time spent waiting for a prompt uses it
  // up too.
  ExecRequest request{std::move(command), call, std::move(slot),
                      SteadyClock::now() + options_.tracker.ceiling};
  if (!shared_->send(ExecuteCommand{std::move(request)})) return std::unexpected(std::string(kChannelClosed));
  auto result = reply->recv(call);
  if (result) return std::move(*result);
  // The loop drops the reply of a cancelled call, which the wait may see first.
  if (result.error() == base::RecvError::Cancelled || call.is_cancelled()) {
    return std::unexpected(std::string(kCommandCancelled));
  }
  return std::unexpected(lost_reply());
}

std::expected<void, std::string> ShellSession::terminate() {
  auto [slot, reply] = make_reply<bool>();
  if (!shared_->send(TerminateCommand{std::move(slot)})) return std::unexpected(std::string(kChannelClosed));
  // Only the arrival of an answer counts, not its value.
  if (!reply->recv()) return std::unexpected(lost_reply());
  return {};
}

std::expected<void, std::string> ShellSession::resize(std::uint16_t rows, std::uint16_t cols) {
  auto [slot, reply] = make_reply<std::expected<void, std::string>>();
  if (!shared_->send(ResizeCommand{rows, cols, std::move(slot)})) {
    return std::unexpected(fmt::format("Failed to send resize command: {}", kChannelClosed));
  }
  auto result = reply->recv();
  // Two layers of failure: no reply at all is reported here, while the terminal's own error
  // arrives inside the reply and is passed on below.
  if (!result) return std::unexpected(fmt::format("Failed to receive resize response: {}", kChannelClosed));
  return std::move(*result);
}

// Success means queued, not written: the loop only logs a failed write.
std::expected<void, std::string> ShellSession::input(std::string text) {
  if (!shared_->send(InputCommand{std::move(text)})) {
    return std::unexpected(fmt::format("Failed to send input command: {}", kChannelClosed));
  }
  return {};
}

std::expected<void, std::string> ShellSession::interrupt() {
  if (!shared_->send(InterruptCommand{})) {
    return std::unexpected(fmt::format("Failed to send interrupt command: {}", kChannelClosed));
  }
  return {};
}

// The loop checks who owns the command when it serves this request, not when the request is sent.
std::expected<void, std::string> ShellSession::interrupt_run(const base::CancelToken& run) {
  if (!shared_->send(InterruptRunCommand{run})) {
    return std::unexpected(fmt::format("Failed to send interrupt command: {}", kChannelClosed));
  }
  return {};
}

CommandOrigin ShellSession::current_origin() const { return *shared_->origin.lock(); }

std::shared_ptr<ShellOutputChannel> ShellSession::subscribe_output(OutputReader reader) {
  return shared_->hub.subscribe(reader);
}

}  // namespace vorl::app::terminal
