// The wiki tab end to end: the built program in its own display, driven by
// keys only. Two pages typed into the new-page dialog, one with a block id
// and one referring to it, land on disk; a search finds the first, and its
// hit opens it (an edit saved with Ctrl+S shows which page opened); the
// block's badge lists the second page as its backlink, which opens it in
// turn. Screenshots of each step go to $VORL_SCREENSHOT_DIR (else the home).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_window_fixture_for_tests.hpp"
#include "testing/fake_http_server.hpp"
#include "testing/model_replies.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app {
namespace {

namespace fs = std::filesystem;
using testing::ProgramWindow;

std::string text_of(const fs::path& file) { return fs::exists(file) ? testing::read_file(file) : std::string(); }

class WikiWindowTest : public ProgramWindowTest {
 protected:
  fs::path page(const std::string& relative) const { return home_.path() / ".dazeruvuv" / "wiki" / relative; }

  void shoot(const std::string& name) { ProgramWindowTest::shoot(*window_, home_.path(), name); }

  void keys(const std::vector<std::string>& names) { ASSERT_TRUE(window_->keys(names)); }
  // Keys whose answer the page reads from the program: what it then draws is waited for.
  void keys_then_redraw(const std::vector<std::string>& names) {
    ASSERT_TRUE(window_->redraw_after([&] { return window_->keys(names).has_value(); })) << "nothing was drawn";
  }
  void type(const std::string& text) { ASSERT_TRUE(window_->type(text)); }

  // From the "New page…" button: the dialog, a folder, a name and a text,
  // then Enter in the name field creates the page, which the panel then shows.
  void new_page(const std::string& folder, const std::string& name, const std::string& text) {
    keys({"Return"});
    ASSERT_TRUE(wait_for_dialogs(*window_, 1));
    type(name);
    keys({"Tab"});
    type(text);
    keys({"shift+Tab", "shift+Tab", "ctrl+a"});
    type(folder);
    keys({"Tab", "Return"});
    const fs::path written = page(folder + "/" + name + ".md");
    ASSERT_TRUE(window_->wait_for([&] { return !text_of(written).empty(); })) << window_->log();
    ASSERT_TRUE(wait_for_dialogs(*window_, 0));
  }

  testing::TempDir home_;
  testing::FakeHttpServer model_;
  std::unique_ptr<ProgramWindow> window_;
};

TEST_F(WikiWindowTest, PagesWrittenInThePanelAreFoundAndTheBadgeListsTheirBacklink) {
  testing::write_fake_models(home_.path(), model_.url("/v1"));
  window_ = start(home_.path());
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(window_->wait_for_log(kInitialized)) << window_->log();
  ASSERT_TRUE(window_->click(kComposerX, kComposerY));
  // Ctrl+4 brings the wiki forward with its tab focused, today's page read;
  // Tab reaches the search field, and one more the "New page…" button.
  keys_then_redraw({"ctrl+4"});
  shoot("wiki-1-daily");
  keys({"Tab", "Tab"});
  new_page("pages", "alpha", "Alpha holds the key fact {#b-e2e1}");
  EXPECT_EQ(text_of(page("pages/alpha.md")), "Alpha holds the key fact {#b-e2e1}");
  shoot("wiki-2-alpha-written");
  // Focus went back to "New page…".
  new_page("pages", "beta", "Beta builds on ((b-e2e1)) and [[alpha]]");
  EXPECT_EQ(text_of(page("pages/beta.md")), "Beta builds on ((b-e2e1)) and [[alpha]]");
  shoot("wiki-3-beta-written");

  // Search: the hit opens alpha; Tab reaches Edit; the saved edit lands in alpha.
  keys({"shift+Tab"});
  type("key fact");
  keys_then_redraw({"Return"});
  shoot("wiki-4-search");
  keys_then_redraw({"Down", "Return"});
  keys({"Tab", "Return", "ctrl+End"});
  type(" (found)");
  keys({"ctrl+s"});
  ASSERT_TRUE(window_->wait_for([&] { return text_of(page("pages/alpha.md")).ends_with(" (found)"); }))
      << text_of(page("pages/alpha.md"));
  keys_then_redraw({"Escape"});
  shoot("wiki-5-alpha-shown");

  // The badge: Enter lists the backlinks, Enter opens beta; Esc closes the
  // list, Tab reaches Edit; the saved edit lands in beta.
  keys_then_redraw({"Tab", "Return"});
  shoot("wiki-6-backlinks");
  keys_then_redraw({"Return"});
  shoot("wiki-7-beta-opened");
  keys({"Escape", "Tab", "Return", "ctrl+End"});
  type(" (via backlink)");
  keys({"ctrl+s"});
  ASSERT_TRUE(window_->wait_for([&] { return text_of(page("pages/beta.md")).ends_with(" (via backlink)"); }))
      << text_of(page("pages/beta.md"));
  EXPECT_EQ(text_of(page("pages/alpha.md")), "Alpha holds the key fact {#b-e2e1} (found)");
  EXPECT_TRUE(window_->running());
}

}  // namespace
}  // namespace vorl::app
