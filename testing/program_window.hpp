// The built program in a real window, for end-to-end tests: a display of its
// own (Xvfb), the program started on it in a fake home folder, keys sent by
// xdotool and screenshots taken by ImageMagick's import. There is no window
// manager, so keys go to the window through `windowfocus`.
//
// Tests wait for what they check, each wait with a deadline: a log line, a
// file's text, the screen's pixels, a screen that has changed and holds
// still again (the home's GTK settings keep the caret from blinking, so a
// page that has drawn is still). The display, the home and the fake servers
// are the test's own, so such tests run beside each other.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/model_replies.hpp"
#include "testing/screen_pixels.hpp"

namespace vorl::testing {

// The tools the window needs; empty when all are installed, else their names.
[[nodiscard]] std::vector<std::string> missing_window_tools();

// Writes `home`/.dazeruvuv/agent/models.json with one provider "fake" whose
// one model "fake-model" speaks `protocol` at `base_url`, its key taken from
// FAKE_API_KEY, and a settings.json that makes it the active model.
void write_fake_models(const std::filesystem::path& home, const std::string& base_url,
                       Protocol protocol = Protocol::ChatCompletions);

// Where a test's screenshots go: $VORL_SCREENSHOT_DIR when set (made if
// missing), else `fallback`.
[[nodiscard]] std::filesystem::path screenshot_dir(const std::filesystem::path& fallback);

class ProgramWindow {
 public:
  // Where the program's standard output goes: with its standard error to
  // program.log in its home, into a pipe nobody reads, or nowhere (closed).
  enum class Output { Log, UnreadPipe, Closed };

  struct Options {
    std::filesystem::path program;
    std::filesystem::path home;  // the program's HOME; its standard error goes to program.log there
    int width = 1280;
    int height = 800;
    Output output = Output::Log;
    std::vector<std::string> environment = {};  // "NAME=value", put over the program's own
  };

  // Starts the display and the program, and waits until its window is shown.
  [[nodiscard]] static std::expected<std::unique_ptr<ProgramWindow>, std::string> start(
      const Options& options, std::chrono::seconds limit = std::chrono::seconds(30));
  ~ProgramWindow();  // ends the program, then the display
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  [[nodiscard]] const std::string& display() const { return display_; }
  // False once the program has ended (it is then reaped).
  [[nodiscard]] bool running();

  // The program's log file in its home, and its text so far.
  [[nodiscard]] std::filesystem::path log_file() const;
  [[nodiscard]] std::string log() const;

  // Each wait asks again until what it waits for holds (true), the limit has
  // passed or the program has ended (false).
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Until its log holds `text` `count` times.
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(60),
                    std::size_t count = 1);
  // Until `file` holds `text`.
  bool wait_for_file(const std::filesystem::path& file, std::string_view text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Until the pixels of `region` are as `done` wants them.
  bool wait_for_pixels(const std::function<bool(const Pixels&)>& done, ScreenRegion region = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Until `region` has held still for `quiet`, every capture alike: the page
  // has drawn what it had to.
  bool wait_for_still(ScreenRegion region = {}, std::chrono::milliseconds limit = std::chrono::seconds(30),
                      std::chrono::milliseconds quiet = kQuiet);
  // Until the screen in `before`'s region holds still, and no longer as
  // `before`: what a key or click made the page draw is there.
  bool wait_for_redraw(const Pixels& before, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Does `act` (keys, a click; false when it failed), then waits for what it
  // made the page draw, as `wait_for_redraw`.
  bool redraw_after(const std::function<bool()>& act, ScreenRegion region = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(30));

  // How long a screen unchanged counts as drawn: several captures in a row.
  static constexpr std::chrono::milliseconds kQuiet{300};

  // xdotool key names ("Return", "ctrl+n", "Escape"), sent to the window.
  [[nodiscard]] std::expected<void, std::string> keys(const std::vector<std::string>& keys) const;
  [[nodiscard]] std::expected<void, std::string> type(const std::string& text) const;
  // A left click at a point of the window (the page takes keys once clicked).
  // The page can take keys sent right after it before the click's release:
  // keys that act on what the click opens wait for it (`redraw_after`).
  [[nodiscard]] std::expected<void, std::string> click(int x, int y) const;
  // The whole screen as a PNG.
  [[nodiscard]] std::expected<void, std::string> screenshot(const std::filesystem::path& png) const;
  // The screen's pixels in `region` (all of it by default).
  [[nodiscard]] std::expected<Pixels, std::string> pixels(ScreenRegion region = {}) const;

 private:
  [[nodiscard]] static std::expected<std::unique_ptr<ProgramWindow>, std::string> start_once(
      const Options& options, std::chrono::seconds limit);
  ProgramWindow() = default;
  [[nodiscard]] std::expected<std::string, std::string> run(std::vector<std::string> argv) const;
  // Until `region` has held still for `quiet`, unlike `unlike` when given.
  bool hold_still(ScreenRegion region, std::chrono::milliseconds limit, std::chrono::milliseconds quiet,
                  const Pixels* unlike);

  pid_t xvfb_ = -1;
  pid_t program_ = -1;
  std::filesystem::path home_;
  std::string display_;
  std::string window_;
};

}  // namespace vorl::testing
