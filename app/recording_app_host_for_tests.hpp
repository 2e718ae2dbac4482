// Test support: an AppHost that records every event and every call made on
// it, in order, so a test sees what the page would have received. Header
// only, so nothing of it is linked into the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/browser/browser_host.hpp"

namespace vorl::testing {

// One thing the host was asked: an event for the page (name and payload) or
// a call of another member (its name and its arguments as JSON).
struct HostRecord {
  enum class Kind { Event, Call };
  Kind kind = Kind::Event;
  std::string name;
  nlohmann::json data;
  bool operator==(const HostRecord&) const = default;
};

// Thread-safe. A member added to AppHost later gets an override here that
// records it as a Call (and answers what a window that did the work would).
class RecordingAppHost final : public app::AppHost {
 public:
  void emit(std::string event, nlohmann::json payload) override {
    std::string text = payload.dump();
    add({HostRecord::Kind::Event, std::move(event), std::move(payload)}, std::move(text));
  }
  void emit_text(std::string event, std::string payload) override {
    nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    add({HostRecord::Kind::Event, std::move(event), std::move(value)}, std::move(payload));
  }
  void exit(int code) override { add({HostRecord::Kind::Call, "exit", nlohmann::json{{"code", code}}}); }
  // The dialogs answer at once with what answer_dialogs() set: a cancel
  // unless a test chose a path.
  std::future<app::DialogAnswer> choose_open_file() override {
    add({HostRecord::Kind::Call, "choose_open_file", nlohmann::json::object()});
    return dialog_answer();
  }
  std::future<app::DialogAnswer> choose_save_path(std::string preset) override {
    add({HostRecord::Kind::Call, "choose_save_path", nlohmann::json{{"preset", preset}}});
    return dialog_answer();
  }
  void answer_dialogs(app::DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    dialog_answer_ = std::move(answer);
  }
  // The browser panel a test gave (testing::FakeBrowserHost), else none, as
  // without a window.
  std::shared_ptr<app::browser::BrowserHost> browser_host() override {
    std::lock_guard lock(mutex_);
    return browser_host_;
  }
  void set_browser_host(std::shared_ptr<app::browser::BrowserHost> host) {
    std::lock_guard lock(mutex_);
    browser_host_ = std::move(host);
  }

  [[nodiscard]] std::vector<HostRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The payloads of the events named `event`, in order.
  [[nodiscard]] std::vector<nlohmann::json> events(std::string_view event) const {
    std::vector<nlohmann::json> payloads;
    for (const HostRecord& record : records()) {
      if (record.kind == HostRecord::Kind::Event && record.name == event) payloads.push_back(record.data);
    }
    return payloads;
  }
  // The payloads of the events named `event` as the page receives their
  // text, in order.
  [[nodiscard]] std::vector<std::string> event_texts(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].kind == HostRecord::Kind::Event && records_[i].name == event) texts.push_back(texts_[i]);
    }
    return texts;
  }
  // Waits until the records satisfy `done`; false on time-out.
  bool wait_until(const std::function<bool(const std::vector<HostRecord>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(records_); });
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    texts_.clear();
  }

 private:
  // `text`: an event's payload text; empty for a call.
  void add(HostRecord record, std::string text = {}) {
    {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
      texts_.push_back(std::move(text));
    }
    changed_.notify_all();
  }

  std::future<app::DialogAnswer> dialog_answer() {
    std::promise<app::DialogAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      answer.set_value(dialog_answer_);
    }
    return answer.get_future();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HostRecord> records_;
  std::vector<std::string> texts_;  // beside records_, one a record
  app::DialogAnswer dialog_answer_ = std::optional<std::filesystem::path>();
  std::shared_ptr<app::browser::BrowserHost> browser_host_;
};

}  // namespace vorl::testing
