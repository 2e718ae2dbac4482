// Carries work over to the thread that runs the GTK main loop.
#pragma once

#include <functional>

namespace vorl::app::platform {

// Thread-safe; never runs `work` inline, so the caller never waits on the
// main thread and GTK is touched only there. Work posted from one thread runs
// in the order posted.
void post_to_main(std::function<void()> work);

}  // namespace vorl::app::platform
