// Tells when a file changes on disk: written, replaced by a rename, deleted
// or created again. GIO's file monitors run on a thread of their own, with
// its own main context, so the callbacks never wait for the window's loop
// and the window's loop never waits for them.
#pragma once

#include <filesystem>
#include <functional>

namespace vorl::app::platform {

using FileChanged = std::function<void(const std::filesystem::path&)>;

// Thread-safe. From now on `changed` runs, on the monitors' thread, after
// each change of the file at `place`, and once as the watch begins (one
// watch per place; a second call replaces the callback).
void watch_file(const std::filesystem::path& place, FileChanged changed);
// Ends the watch of `place`; no callback for it starts after the monitors'
// thread has taken this in.
void unwatch_file(const std::filesystem::path& place);

}  // namespace vorl::app::platform
