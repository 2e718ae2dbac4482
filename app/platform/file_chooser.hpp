// The system's file choosers, shared by the page's dialog service and the
// dialogs the window shows for command bodies. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace vorl::app::platform {

// Called once, when the user closes the chooser: the chosen path at its real
// bytes, or none when cancelled.
using ChooserDone = std::function<void(std::optional<std::filesystem::path>)>;

// Shows `chooser` modal to its parent and frees it once answered.
void run_file_chooser(GtkFileChooserNative* chooser, ChooserDone done);

// Modal to `window`, with no title, filter or starting folder.
void choose_file_to_open(GtkWindow* window, ChooserDone done);
// As above, offering `preset` as the name and asking before overwriting.
void choose_file_to_save(GtkWindow* window, const std::string& preset, ChooserDone done);

}  // namespace vorl::app::platform
