// The window's file dialogs under Xvfb: the test answers the real chooser as
// a user would (it finds it among the toplevel windows, fills in a name and
// accepts) and the future carries the path; a cancel carries none, and a
// window that is gone answers that it is not there.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/commands/dispatcher.hpp"
#include "app/platform/display_for_tests.hpp"
#include "app/platform/main_window.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorl::testing::wait_until;

// The chooser on screen, if one is.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// The chooser fills in what it was given as its main loop turns.
void wait_for_filename(GtkFileChooser* chooser, const fs::path& path) {
  wait_until([&] {
    char* file = gtk_file_chooser_get_filename(chooser);
    const bool there = file != nullptr && path == file;
    g_free(file);
    return there;
  }, 10s);
}

bool is_ready(std::future<DialogAnswer>& answer) {
  return answer.wait_for(0s) == std::future_status::ready;
}

class WindowDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vorl::testing::ensure_display() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    auto window = MainWindow::create({.dispatcher = &dispatcher_,
                                      .web_data_dir = dir_.path() / "web",
                                      .on_created = {},
                                      .on_exit = {},
                                      .opener = [](const std::string&, OpenDone done) { done({}); }});
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    folder_ = fs::canonical(dir_.path());
  }

  // Waits for the chooser, checks what every dialog of the window shares,
  // lets `fill` set it up and then answers it with `response`.
  void answer(const std::function<void(GtkFileChooser*)>& fill, int response) {
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] { return (dialog = shown_chooser()) != nullptr; }, 10s));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window_->window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    fill(GTK_FILE_CHOOSER(dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), response);
  }

  vorl::testing::TempDir dir_;
  fs::path folder_;
  commands::Dispatcher dispatcher_{{}, [](std::function<void()> task) { task(); }};
  std::shared_ptr<MainWindow> window_;
};

TEST_F(WindowDialogsTest, TheSaveChooserOffersThePresetAndAnswersTheNameTheUserGave) {
  auto chosen = window_->handle().choose_save_path("report.html");
  answer(
      [&](GtkFileChooser* chooser) {
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
        char* name = gtk_file_chooser_get_current_name(chooser);
        EXPECT_STREQ(name, "report.html");
        g_free(name);
        gtk_file_chooser_set_current_folder(chooser, folder_.c_str());
        gtk_file_chooser_set_current_name(chooser, "out.html");
        wait_for_filename(chooser, folder_ / "out.html");
      },
      GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(wait_until([&] { return is_ready(chosen); }, 10s));
  EXPECT_EQ(chosen.get(), DialogAnswer(folder_ / "out.html"));
  EXPECT_FALSE(fs::exists(folder_ / "out.html"));
}

TEST_F(WindowDialogsTest, TheOpenChooserAnswersTheFileOrNothingWhenCancelled) {
  std::ofstream(folder_ / "notes.md") << "# notes";
  auto chosen = window_->handle().choose_open_file();
  answer(
      [&](GtkFileChooser* chooser) {
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
        gtk_file_chooser_set_filename(chooser, (folder_ / "notes.md").c_str());
        wait_for_filename(chooser, folder_ / "notes.md");
      },
      GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(wait_until([&] { return is_ready(chosen); }, 10s));
  EXPECT_EQ(chosen.get(), DialogAnswer(folder_ / "notes.md"));

  auto cancelled = window_->handle().choose_open_file();
  answer([](GtkFileChooser*) {}, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(wait_until([&] { return is_ready(cancelled); }, 10s));
  EXPECT_EQ(cancelled.get(), DialogAnswer(std::nullopt));
}

TEST_F(WindowDialogsTest, AWindowGoneBeforeTheDialogShowsAnswersThatItIsNotThere) {
  auto chosen = window_->handle().choose_save_path("x.txt");
  window_.reset();
  ASSERT_TRUE(wait_until([&] { return is_ready(chosen); }, 10s));
  EXPECT_EQ(chosen.get(), DialogAnswer(std::unexpected(std::string(kMainWindowNotFound))));
}

}  // namespace
}  // namespace vorl::app::platform
