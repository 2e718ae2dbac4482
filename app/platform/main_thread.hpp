// Carries work over to the thread that runs the GTK main loop.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace vorl::app::platform {

// Thread-safe; never runs `work` inline, so the caller never waits on the
// main thread and GTK is touched only there. Work posted from one thread runs
// in the order posted.
void post_to_main(std::function<void()> work);

// Shares `object`, made on the main thread, so that it is deleted there
// whichever thread drops the last reference: a worker still holding a handle
// when the window closes must not run GTK teardown on its own thread.
template <typename T>
std::shared_ptr<T> owned_on_main_thread(T* object) {
  return std::shared_ptr<T>(object, [main = std::this_thread::get_id()](T* doomed) {
    if (std::this_thread::get_id() == main) {
      delete doomed;
    } else {
      post_to_main([doomed] { delete doomed; });
    }
  });
}

}  // namespace vorl::app::platform
