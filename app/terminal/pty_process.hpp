// One program on a new pseudo-terminal: queued writes, output in chunks of at
// most kPtyChunkBytes, resize, interrupt, the terminal's modes, and an end that
// never waits for the program.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/terminal/child_process.hpp"
#include "app/terminal/wake_fd.hpp"
#include "base/files.hpp"

namespace vorl::app::terminal {

inline constexpr const char* kPtyLogTarget = "vorl_agent_lib::pty";
inline constexpr std::size_t kPtyChunkBytes = 64 * 1024;
// Output waiting to be taken; beyond it the terminal is not read until there is room.
inline constexpr std::size_t kPtyQueuedBytes = 1024 * 1024;

struct PtyCommand {
  std::filesystem::path program;
  std::vector<std::string> args;             // after the program's own name
  std::optional<std::filesystem::path> cwd;  // none: the process's current folder
  std::vector<std::string> environment;      // "NAME=value", the whole environment
};

// What the terminal driver is doing with input just now.
struct TerminalModes {
  bool echo = false;
  bool canonical = false;
  bool signals = false;  // Ctrl+C is a signal to the foreground job, not a key
};

// Thread-safe. A thread of its own reads the terminal and sends queued input
// whenever the terminal takes it, so a program that never reads blocks
// nobody. Destruction ends the program (see kill) and returns at once.
class PtyProcess {
 public:
  // `on_output` is called from the I/O thread after each chunk and once when
  // reading has ended; it must not call back into this object.
  [[nodiscard]] static std::expected<std::unique_ptr<PtyProcess>, std::string> spawn(
      const PtyCommand& command, std::function<void()> on_output);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Queues the bytes; fails with the terminal's error once it can no longer
  // be written.
  [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
  // The next chunk, waiting at most `wait`; an empty one on time-out; "PTY
  // reader disconnected" once reading has ended and every chunk was taken.
  [[nodiscard]] std::expected<std::string, std::string> read(std::chrono::milliseconds wait);
  [[nodiscard]] std::expected<void, std::string> resize(std::uint16_t rows, std::uint16_t cols);
  // Hang-up to the program's group and the foreground job; SIGKILL 200 ms
  // later when they still run. is_alive is false from the call on.
  void kill();
  [[nodiscard]] pid_t pid() const { return child_->pid(); }
  [[nodiscard]] bool is_alive();
  // Ctrl+C (0x03), sent ahead of any input still queued.
  [[nodiscard]] std::expected<void, std::string> interrupt();

  [[nodiscard]] std::optional<TerminalModes> modes() const;
  // The terminal's foreground process group is the program's own.
  [[nodiscard]] bool program_in_foreground() const;

 private:
  struct Io {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> chunks;
    std::size_t queued = 0;
    std::string urgent;       // Ctrl+C, sent before the rest
    std::string input;        // from input_at on: not yet taken by the terminal
    std::size_t input_at = 0;
    std::string write_error;  // set once the terminal refused a write
    bool reading_ended = false;
  };

  PtyProcess(base::UniqueFd master, base::UniqueFd io_fd, std::shared_ptr<ChildProcess> child,
             std::function<void()> on_output);

  [[nodiscard]] std::expected<void, std::string> queue_input(std::string_view bytes, bool first);
  void run_io(std::stop_token stop);
  // One poll's work; false when reading has ended.
  bool serve(bool room, bool input);
  bool read_into_queue();
  void write_from_queue();

  base::UniqueFd master_;  // modes, size and foreground group
  base::UniqueFd io_fd_;   // the I/O thread's own copy
  std::shared_ptr<ChildProcess> child_;
  std::function<void()> on_output_;
  WakeFd wake_;  // stop, new input, room in the queue
  Io io_;
  std::atomic<bool> running_ = true;
  std::jthread thread_;  // last: it stops and joins before the rest goes
};

}  // namespace vorl::app::terminal
