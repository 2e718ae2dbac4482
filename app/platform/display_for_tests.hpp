// Test support for window tests: a display (the test program runs itself
// again under xvfb-run when it has none) and a wait that keeps the GTK main
// loop turning. Header only, so nothing of it is linked into the program.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "testing/patience.hpp"

namespace vorl::testing {

// Re-executes this process under xvfb-run when there is no display; the
// child's exit status becomes ours. False when no display can be had.
inline bool ensure_display() {
  if (std::getenv("DISPLAY") != nullptr) return true;
  if (std::getenv("VORL_XVFB_CHILD") != nullptr) return false;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Keys pressed by xdotool on a busy machine must not repeat (the release
  // can come late): the first repeat after a minute.
  std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -ardelay 60000",
                                   std::filesystem::read_symlink("/proc/self/exe").string()};
  for (size_t start = 0, end; start < raw.size(); start = end + 1) {
    end = raw.find('\0', start);
    if (start != 0) args.push_back(raw.substr(start, end - start));  // argv[0] is replaced
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("VORL_XVFB_CHILD", "1", 1);
  std::fflush(nullptr);
  execvp("xvfb-run", argv.data());
  return false;  // xvfb-run is not installed
}

// Turns the main loop until `done`; false when `limit` (stretched in a
// sanitizer build) passed first.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + patient(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

// Waits for `done` on a thread other than the window's, which must leave the
// window's loop to the main thread; false when `limit` (stretched in a
// sanitizer build) passed first.
inline bool wait_off_the_loop(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + patient(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs an async function body in `world` of the view's page (the page's own
// when null) and answers its result as JSON text, "error: <text>", or
// "timeout" when `limit` passed first.
inline std::string run_in_page(WebKitWebView* view, const std::string& body, const char* world = nullptr,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::optional<std::string> answer;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        auto* answer = static_cast<std::optional<std::string>*>(out);
        if (value == nullptr) {
          *answer = std::string("error: ") + error->message;
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_json(value, 0);
        *answer = text ? text : "undefined";
        g_free(text);
        g_object_unref(value);
      },
      &answer);
  if (!wait_until([&] { return answer.has_value(); }, limit)) return "timeout";
  return *answer;
}

}  // namespace vorl::testing
