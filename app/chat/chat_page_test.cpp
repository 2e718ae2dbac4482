// A chat turn from the embedded page under Xvfb: the page sends the message
// through window.__vorl.invoke and receives the same events, in the same
// order, as the recording host does.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/chat/chat_backend_for_tests.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;

class ChatPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    backend_.emplace();
    auto window = platform::MainWindow::create({
        .dispatcher = &backend_->commands().dispatcher(),
        .web_data_dir = backend_->workdir() / "web",
        .on_created = {},
        .on_exit = {},
        .opener = [](const std::string&, platform::OpenDone done) { done({}); },
    });
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    ASSERT_TRUE(testing::wait_until([&] { return page_ready(); })) << "the front-end did not load";
  }

  void TearDown() override {
    if (backend_) {
      backend_->wait_until_idle();
      // The page's own calls (the browser view's among them) may need the
      // main loop to finish, so it turns while they do.
      std::atomic<bool> idle = false;
      std::thread waiter([&] {
        backend_->commands().wait_idle();
        idle = true;
      });
      testing::wait_until([&] { return idle.load(); }, std::chrono::seconds(60));
      waiter.join();
    }
    testing::wait_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
    window_.reset();
    backend_.reset();
  }

  bool page_ready() {
    return testing::run_in_page(window_->view(), "return typeof window.__vorl?.invoke === 'function';") == "true";
  }

  std::optional<testing::ChatBackend> backend_;
  std::shared_ptr<platform::MainWindow> window_;
};

TEST_F(ChatPageTest, ATurnWithTwoToolCallsReachesThePageInOrder) {
  const testing::TwoToolTurn turn = testing::queue_two_tool_turn(*backend_);
  const std::string body =
      "const seen = [];"
      "for (const name of " + json(testing::chat_event_names()).dump() + ")"
      "  window.__vorl.listen(name, (e) => seen.push([name, e.payload]));"
      "await window.__vorl.invoke('send_gui_message', {message: " + json(turn.message).dump() + "});"
      "const until = Date.now() + 20000;"
      "while (!seen.some(([name]) => name === 'agent_ready') && Date.now() < until)"
      "  await new Promise((done) => setTimeout(done, 20));"
      "return seen;";
  const std::string answer = testing::run_in_page(window_->view(), body);
  ASSERT_TRUE(json::accept(answer)) << answer;

  std::vector<std::string> lines;
  for (const json& event : json::parse(answer)) lines.push_back(testing::event_line(event[0], event[1]));
  EXPECT_EQ(lines, turn.events);
  std::vector<std::string> saved;
  for (const auto& message : testing::ChatBackend::saved_messages()) saved.push_back(testing::text_of(message));
  EXPECT_EQ(saved, turn.saved);
}

}  // namespace
}  // namespace vorl::app::chat
