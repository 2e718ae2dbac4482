// The window's file dialogs for command bodies: asked from a worker, shown on
// the main thread, answered through a future.
#include <gtk/gtk.h>

#include <memory>

#include "app/platform/file_chooser.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/main_window.hpp"

namespace vorl::app::platform {
namespace {

// Settled exactly once: with the dialog's answer, or, when the work is
// dropped unanswered (the loop ended, the window went), with
// kMainWindowNotFound, so the waiting worker never hangs.
class PendingAnswer {
 public:
  PendingAnswer() = default;
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (!settled_) promise_.set_value(std::unexpected(std::string(kMainWindowNotFound)));
  }

  std::future<DialogAnswer> future() { return promise_.get_future(); }
  void settle(std::optional<std::filesystem::path> chosen) {
    settled_ = true;
    promise_.set_value(std::move(chosen));
  }

 private:
  std::promise<DialogAnswer> promise_;
  bool settled_ = false;
};

using ShowChooser = std::function<void(GtkWindow*, ChooserDone)>;

std::future<DialogAnswer> ask_on_main(std::weak_ptr<MainWindow> weak, ShowChooser show) {
  auto pending = std::make_shared<PendingAnswer>();
  auto future = pending->future();
  post_to_main([weak = std::move(weak), show = std::move(show), pending]() mutable {
    auto self = weak.lock();
    if (!self || self->window() == nullptr) return;  // answered by the destructor
    show(self->window(), [pending](std::optional<std::filesystem::path> chosen) {
      pending->settle(std::move(chosen));
    });
  });
  return future;
}

}  // namespace

std::future<DialogAnswer> MainWindow::choose_open_file() {
  return ask_on_main(weak_from_this(), &choose_file_to_open);
}

std::future<DialogAnswer> MainWindow::choose_save_path(std::string preset) {
  return ask_on_main(weak_from_this(), [preset = std::move(preset)](GtkWindow* window, ChooserDone done) {
    choose_file_to_save(window, preset, std::move(done));
  });
}

}  // namespace vorl::app::platform
