// The watch commands over the registry of watched files and the monitors.
#include "app/commands/editor/file_watch_commands.hpp"

#include "app/commands/args.hpp"
#include "app/commands/editor/picked_paths.hpp"
#include "app/commands/editor/watched_files.hpp"
#include "app/platform/file_monitor.hpp"
#include "base/try.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Ties each tab's path text to one monitor per real file. A watch request resolves the path with
// writable_place, records the tab's text in the registry, then starts the monitor, whose callback
// looks up the paths at the changed place and emits an event for a change not yet told. The entry
// must exist before the monitor starts, or an early callback would find no path to look at.
void tell_change(const AppHandle& app, const std::optional<DiskChange>& change) {
  if (!change) return;
  app.emit(kEditorFileChanged, {{"path", change->path}, {"content", change->content}, {"deleted", change->deleted}});
}

}  // namespace

CommandReply editor_watch_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const std::string content = VORL_TRY(read_text(in, "content"));
  auto place = writable_place(path);
  if (!place) return std::unexpected("Failed to watch file: " + place.error());
  tell_change(in.app, watched_files().know(path, *place, content));
  // On the monitors' thread: every tab of the file looks again.
  platform::watch_file(*place, [app = in.app](const fs::path& changed) {
    for (const std::string& watched : watched_files().paths_at(changed)) tell_change(app, watched_files().look(watched));
  });
  return CommandValue(nlohmann::json());
}

CommandReply editor_unwatch_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const auto place = watched_files().forget(path);
  // Two path texts can lead to one place, so the monitor stops only when the last of them is
  // forgotten.
  if (place && !watched_files().watches_place(*place)) platform::unwatch_file(*place);
  return CommandValue(nlohmann::json());
}

}  // namespace vorl::app::commands
