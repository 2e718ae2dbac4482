// The pseudo-terminal's I/O thread and the operations on a running program.
#include "app/terminal/pty_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/log.hpp"

namespace vorl::app::terminal {
namespace {

auto logger() { return base::log::get(kPtyLogTarget); }

std::string error_text(int err) { return std::strerror(err); }

}  // namespace

PtyProcess::PtyProcess(base::UniqueFd master, base::UniqueFd io_fd,
                       std::shared_ptr<ChildProcess> child, std::function<void()> on_output)
    : master_(std::move(master)),
      io_fd_(std::move(io_fd)),
      child_(std::move(child)),
      on_output_(std::move(on_output)) {
  if (!wake_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::jthread([this](std::stop_token stop) { run_io(std::move(stop)); });
}

PtyProcess::~PtyProcess() {
  kill();
  // A job that keeps the terminal open (nohup … &) must not keep the thread.
  thread_.request_stop();
  wake_.signal();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> PtyProcess::queue_input(std::string_view bytes, bool first) {
  logger()->info("PTY: writing {} bytes", bytes.size());
  {
    std::lock_guard lock(io_.mutex);
    if (!io_.write_error.empty()) return std::unexpected(io_.write_error);
    if (io_.reading_ended) return std::unexpected(error_text(EIO));
    (first ? io_.urgent : io_.input).append(bytes);
  }
  wake_.signal();
  logger()->info("PTY: write success");
  return {};
}

std::expected<void, std::string> PtyProcess::write(std::string_view bytes) {
  return queue_input(bytes, false);
}

// Written at once when the terminal takes it, rather than by the I/O
// thread: in a flood that thread is one more to wake on a loaded machine
// before the job hears of it. Under the lock the I/O thread writes with, so
// that it never lands inside another write.
std::expected<void, std::string> PtyProcess::interrupt() {
  logger()->info("Sending Ctrl+C (0x03) to PTY process {}", pid());
  {
    std::lock_guard lock(io_.mutex);
    const bool writable = io_.write_error.empty() && !io_.reading_ended && io_.urgent.empty();
    if (writable && ::write(io_fd_.get(), "\x03", 1) == 1) {
      logger()->info("Ctrl+C sent successfully");
      return {};
    }
  }
  auto sent = queue_input("\x03", true);
  if (sent) logger()->info("Ctrl+C sent successfully");
  return sent;
}

std::expected<std::string, std::string> PtyProcess::read(std::chrono::milliseconds wait) {
  std::unique_lock lock(io_.mutex);
  // A look without a wait costs no system call.
  if (wait > std::chrono::milliseconds(0)) {
    io_.ready.wait_for(lock, wait, [this] { return !io_.chunks.empty() || io_.reading_ended; });
  }
  if (io_.chunks.empty()) {
    if (!io_.reading_ended) return std::string();
    logger()->info("PTY: channel disconnected");
    return std::unexpected(std::string("PTY reader disconnected"));
  }
  std::string chunk = std::move(io_.chunks.front());
  io_.chunks.pop_front();
  const bool was_full = io_.queued >= kPtyQueuedBytes;
  io_.queued -= chunk.size();
  lock.unlock();
  if (was_full) wake_.signal();  // the thread may read again
  logger()->debug("PTY: read {} bytes from channel", chunk.size());
  return chunk;
}

std::expected<void, std::string> PtyProcess::resize(std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return std::unexpected(error_text(errno));
  return {};
}

void PtyProcess::kill() {
  if (!running_.exchange(false)) return;
  ChildProcess::end(child_, ::tcgetpgrp(master_.get()));
}

bool PtyProcess::is_alive() { return running_ && !child_->has_exited(); }

std::optional<TerminalModes> PtyProcess::modes() const {
  termios modes{};
  if (::tcgetattr(master_.get(), &modes) != 0) return std::nullopt;
  return TerminalModes{(modes.c_lflag & ECHO) != 0, (modes.c_lflag & ICANON) != 0, (modes.c_lflag & ISIG) != 0};
}

bool PtyProcess::program_in_foreground() const { return ::tcgetpgrp(master_.get()) == pid(); }

void PtyProcess::run_io(std::stop_token stop) {
  logger()->info("PTY reader thread started");
  while (!stop.stop_requested()) {
    bool room = false, input = false;
    {
      std::lock_guard lock(io_.mutex);
      room = io_.queued < kPtyQueuedBytes;
      input = !io_.urgent.empty() || io_.input_at < io_.input.size();
    }
    if (!serve(room, input)) break;
  }
  {
    std::lock_guard lock(io_.mutex);
    io_.reading_ended = true;
  }
  io_.ready.notify_all();
  if (on_output_) on_output_();
  logger()->info("PTY reader thread exiting");
}

bool PtyProcess::serve(bool room, bool input) {
  // A hung-up terminal reports POLLHUP whatever is asked, so it is polled
  // only when there is something to do with it.
  const short events = static_cast<short>((room ? POLLIN : 0) | (input ? POLLOUT : 0));
  pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {events != 0 ? io_fd_.get() : -1, events, 0}};
  if (::poll(fds, 2, -1) < 0) {
    if (errno == EINTR) return true;
    logger()->info("PTY reader error: {}", error_text(errno));
    return false;
  }
  if (fds[0].revents != 0) wake_.drain();
  const short got = fds[1].revents;
  if (input && (got & (POLLOUT | POLLERR | POLLHUP)) != 0) write_from_queue();
  if (room && (got & (POLLIN | POLLERR | POLLHUP)) != 0) return read_into_queue();
  return true;
}

// The terminal hands over a few KiB a read: while it has more, it is read
// again at once, so that a flood costs one poll and one wake-up of the
// reader for each chunk rather than for each of those reads.
bool PtyProcess::read_into_queue() {
  char buffer[kPtyChunkBytes];
  std::size_t got = 0;
  bool open = true;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(io_fd_.get(), buffer + got, sizeof buffer - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n == 0 || errno == EIO) {
      // EIO: the program and every job have closed the terminal.
      logger()->info("PTY reader: EOF");
    } else {
      logger()->info("PTY reader error: {}", error_text(errno));
    }
    open = false;
    break;
  }
  if (got == 0) return open;
  // The count only: the output echoes what was typed, passwords included.
  logger()->debug("PTY reader: read {} bytes", got);
  {
    std::lock_guard lock(io_.mutex);
    io_.chunks.emplace_back(buffer, got);
    io_.queued += got;
  }
  io_.ready.notify_all();
  if (on_output_) on_output_();
  return open;
}

// The terminal takes a few KiB at a time: what it took is skipped, not
// erased, so a large paste is not moved in memory once per write.
void PtyProcess::write_from_queue() {
  std::lock_guard lock(io_.mutex);
  const bool urgent = !io_.urgent.empty();
  const std::string_view pending = urgent ? std::string_view(io_.urgent)
                                          : std::string_view(io_.input).substr(io_.input_at);
  const ssize_t sent = ::write(io_fd_.get(), pending.data(), pending.size());
  if (sent < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    io_.write_error = error_text(errno);
    io_.urgent.clear();
    io_.input.clear();
    io_.input_at = 0;
  } else if (urgent) {
    io_.urgent.erase(0, static_cast<std::size_t>(sent));
  } else {
    io_.input_at += static_cast<std::size_t>(sent);
    if (io_.input_at == io_.input.size()) {
      io_.input.clear();
      io_.input_at = 0;
    } else if (io_.input_at >= kPtyQueuedBytes) {
      io_.input.erase(0, io_.input_at);  // once per MiB taken
      io_.input_at = 0;
    }
  }
}

}  // namespace vorl::app::terminal
