// Helpers for tests that run the real bash: a fake home with its own
// ~/.bashrc, sessions in a scratch folder, and waits on the output stream
// with limits generous enough for a loaded machine.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/terminal/shell_session.hpp"
#include "app/terminal/stripper.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::terminal {

inline void PrintTo(const ExecResult& result, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(result.output) << ", " << result.exit_code << ", "
       << (result.password_prompt ? "password" : "no password") << "}";
}

}  // namespace vorl::app::terminal

namespace vorl::app::terminal::test_support {

// Waits until the shell runs no command (back at its prompt).
inline bool wait_until_idle(const ShellSession& session, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (session.current_origin().typist != Typist::Nobody) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

using namespace std::chrono_literals;

// Stretched in a sanitizer build.
inline constexpr auto kPatience = vorl::testing::patient(std::chrono::seconds(30));

// Output events of one subscription, stripped, gathered as they are awaited.
class OutputWatch {
 public:
  explicit OutputWatch(std::shared_ptr<ShellOutputChannel> channel) : channel_(std::move(channel)) {}

  // True once the stripped output holds `text` (searched from the start).
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = kPatience) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (text_.find(text) == std::string::npos) {
      const auto left = give_up - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds(0)) return false;
      auto event = channel_->recv_for(left);
      if (!event) return false;
      take(*event);
    }
    return true;
  }
  // Waits for the shell's Exit event; its code.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = kPatience) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!exit_code_) {
      auto event = channel_->recv_for(give_up - std::chrono::steady_clock::now());
      if (!event) break;
      take(*event);
    }
    return exit_code_;
  }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::vector<std::string>& raw_events() const { return raw_; }

 private:
  void take(const ShellOutputEvent& event) {
    if (const auto* output = std::get_if<ShellOutput>(&event)) {
      raw_.push_back(output->text);
      stripper_.feed(output->text, stripped_);
      text_ = stripped_.text;
    } else if (const auto* exit = std::get_if<ShellExit>(&event)) {
      exit_code_ = exit->code;
    }
  }

  std::shared_ptr<ShellOutputChannel> channel_;
  TerminalStripper stripper_;
  StrippedText stripped_;
  std::string text_;
  std::vector<std::string> raw_;
  std::optional<int> exit_code_;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { write_bashrc(""); }

  // Each test has its own ~/.bashrc; write it before start().
  void write_bashrc(const std::string& text) const {
    std::ofstream(fake_home_.path() / ".bashrc", std::ios::binary | std::ios::trunc) << text;
  }

  std::shared_ptr<ShellSession> start(SessionOptions options = {}) {
    auto session = ShellSession::create(work_.path(), std::move(options));
    EXPECT_TRUE(session) << session.error();
    return session ? *session : nullptr;
  }

  static ExecResult run(ShellSession& session, std::string command,
                        const base::CancelToken& call = base::CancelToken()) {
    auto result = session.execute(std::move(command), call);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : ExecResult{"error: " + result.error(), -999, false};
  }

  vorl::testing::FakeHome fake_home_;
  vorl::testing::TempDir work_;
};

}  // namespace vorl::app::terminal::test_support
