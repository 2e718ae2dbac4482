// The installed page-result sink.
#include "app/browser/result_sink.hpp"

#include <atomic>

#include "base/locked.hpp"

namespace vorl::app::browser {
namespace {

std::atomic<std::uint64_t> dropped{0};

base::Locked<BrowserResultSink>& installed() {
  static base::Locked<BrowserResultSink> sink;
  return sink;
}

}  // namespace

void install_browser_result_sink(BrowserResultSink sink) { *installed().lock() = std::move(sink); }

void deliver_page_result(std::string json_text) {
  BrowserResultSink sink = *installed().lock();  // called outside the lock, so it may reinstall
  if (!sink) {
    ++dropped;
    return;
  }
  sink(std::move(json_text));
}

std::uint64_t dropped_page_results() { return dropped.load(); }

}  // namespace vorl::app::browser
