// The editor tab's watch of its files: a tab tells which text it holds as
// its file's, and hears of each change on disk as an `editor_file_changed`
// event {"path","content","deleted"}.
#pragma once

#include "app/commands/command.hpp"

namespace vorl::app::commands {

inline constexpr const char* kEditorFileChanged = "editor_file_changed";

// "path", "content": the tab for `path` holds `content` as the file's text;
// the file is watched from now on, and a change already there is told. A
// path the page may not write is refused, as by save_file.
[[nodiscard]] CommandReply editor_watch_command(const CommandInput& in);
// "path": the tab is gone; its file is no longer watched for it.
[[nodiscard]] CommandReply editor_unwatch_command(const CommandInput& in);

}  // namespace vorl::app::commands
