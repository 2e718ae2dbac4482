// Test support: a browser host without a window. It answers with the
// measures and failures a test sets and records what it was asked, so the
// failure texts a real view cannot produce can be checked. Header only, so
// nothing of it is linked into the program.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/browser_host.hpp"

namespace vorl::testing {

// The host must be owned by a shared_ptr, as in std::make_shared<FakeBrowserHost>(), because
// create_view calls shared_from_this(), which throws otherwise. Each view then keeps the host
// alive.
class FakeBrowserHost final : public app::browser::BrowserHost,
                              public std::enable_shared_from_this<FakeBrowserHost> {
 public:
  // What a test can make fail: each holds the error text, or none.
  struct Failures {
    // Views pick their entry through a pointer to member, so a new operation needs a field here
    // and a matching argument to act.
    std::optional<std::string> scale{}, size{}, create{}, move{}, resize{}, load{}, evaluate{}, close{};
  };
  // The state of the one view, as the window would show it.
  struct ViewState {
    // Closing only clears this flag. The place, loads and scripts stay readable until the next
    // create_view replaces the whole state.
    bool open = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
  };

  double scale = 1;
  // What evaluate_value answers.
  app::browser::ScriptValue script_value{"undefined", std::nullopt};
  app::browser::PhysicalSize size{1000, 700};

  // The whole set is replaced, so fail({}) makes everything work again and setting one failure
  // clears those set earlier.
  void fail(Failures failures) {
    std::lock_guard lock(mutex_);
    failures_ = std::move(failures);
  }
  // A copy is returned, so a test can look at it without the lock while other threads keep using
  // the view.
  [[nodiscard]] ViewState view() const {
    std::lock_guard lock(mutex_);
    return view_;
  }
  // Unlike view(), this list outlives closing and reopening: after two successful creations it
  // holds two descriptions. Refused creations are not in it.
  [[nodiscard]] std::vector<app::browser::ViewDescription> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }

  std::expected<double, std::string> scale_factor() override {
    std::lock_guard lock(mutex_);
    if (failures_.scale) return std::unexpected(*failures_.scale);
    return scale;
  }
  std::expected<app::browser::PhysicalSize, std::string> inner_size() override {
    std::lock_guard lock(mutex_);
    if (failures_.size) return std::unexpected(*failures_.size);
    return size;
  }
  std::expected<std::shared_ptr<app::browser::BrowserView>, std::string> create_view(
      const app::browser::ViewDescription& description) override {
    std::lock_guard lock(mutex_);
    if (failures_.create) return std::unexpected(*failures_.create);
    // Only one view may be open at a time, so a caller has to close the old one before creating
    // the next. This refusal leaves the list, the state and the generation untouched.
    if (view_.open) return std::unexpected(std::string("a view labelled browser already exists"));
    created_.push_back(description);
    // The first address counts as the first load, so loads has one entry before load() is called.
    // Scripts of an earlier view are forgotten.
    view_ = {true, description.x, description.y, description.width, description.height, {description.first_url}, {}};
    // The new number cuts off older handles: once view 2 exists, a handle from view 1 gets "the
    // web view is closed" instead of moving the new view.
    return std::make_shared<View>(shared_from_this(), ++generation_);
  }

 private:
  class View final : public app::browser::BrowserView {
   public:
    View(std::shared_ptr<FakeBrowserHost> host, int generation) : host_(std::move(host)), generation_(generation) {}
    std::expected<void, std::string> move(int x, int y) override {
      return host_->act(generation_, &Failures::move, [&](ViewState& v) { v.x = x, v.y = y; });
    }
    std::expected<void, std::string> resize(int width, int height) override {
      return host_->act(generation_, &Failures::resize, [&](ViewState& v) { v.width = width, v.height = height; });
    }
    std::expected<void, std::string> load(const std::string& url) override {
      return host_->act(generation_, &Failures::load, [&](ViewState& v) { v.loads.push_back(url); });
    }
    std::expected<void, std::string> evaluate(const std::string& script, app::browser::ScriptWorld) override {
      return host_->act(generation_, &Failures::evaluate, [&](ViewState& v) { v.scripts.push_back(script); });
    }
    std::expected<app::browser::ScriptValue, std::string> evaluate_value(const std::string& script,
                                                                         app::browser::ScriptWorld,
                                                                         std::chrono::milliseconds) override {
      // The script is recorded even though the answer is canned. act has released the mutex when
      // it returns, which the lock below needs because std::mutex cannot be taken twice by one
      // thread.
      auto done = host_->act(generation_, &Failures::evaluate, [&](ViewState& v) { v.scripts.push_back(script); });
      if (!done) return std::unexpected(done.error());
      std::lock_guard lock(host_->mutex_);
      return host_->script_value;
    }
    std::expected<void, std::string> close() override {
      // A second close fails with "the web view is closed", since act requires an open view.
      return host_->act(generation_, &Failures::close, [](ViewState& v) { v.open = false; });
    }
    bool load_pending() const override { return false; }

   private:
    std::shared_ptr<FakeBrowserHost> host_;
    int generation_;
  };

  template <typename Change>
  std::expected<void, std::string> act(int generation, std::optional<std::string> Failures::*failure,
                                       Change change) {
    std::lock_guard lock(mutex_);
    // A set failure wins over the closed check and returns before the change, so a failed call
    // leaves no trace in the state.
    if (failures_.*failure) return std::unexpected(*(failures_.*failure));
    if (generation != generation_ || !view_.open) return std::unexpected(std::string("the web view is closed"));
    // The change runs with the mutex held, so it must only touch the state it is given and not
    // call back into the host.
    change(view_);
    return {};
  }

  mutable std::mutex mutex_;
  Failures failures_;
  ViewState view_;
  std::vector<app::browser::ViewDescription> created_;
  int generation_ = 0;
};

}  // namespace vorl::testing
