// Native file dialogs and message boxes, answered when the user closes them.
#include <gtk/gtk.h>

#include <memory>

#include "app/commands/args.hpp"
#include "app/platform/file_chooser.hpp"
#include "app/platform/services.hpp"

namespace vorl::app::platform {
namespace {

using commands::Responder;

// One entry of the "filters" argument. Extensions are held without a dot: dialog_open turns "png"
// into the pattern "*.png".
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Refuses a value that is not an object, or an "extensions" entry that text_list_value rejects.
// The name is treated more leniently: if missing or not a string, it stays empty.
base::json::Result<FileFilter> filter_value(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(base::json::invalid_type(commands::unexpected_of(value), "a filter"));
  FileFilter filter;
  if (auto name = value.find("name"); name != value.end() && name->is_string()) filter.name = *name;
  if (auto ext = value.find("extensions"); ext != value.end()) {
    auto list = commands::text_list_value(*ext);
    if (!list) return std::unexpected(list.error());
    filter.extensions = std::move(*list);
  }
  return filter;
}

// Ends each chooser started by run_file_chooser. `data` is the ChooserDone allocated there, called
// once and then deleted here. Any response other than accept leaves `chosen` empty, so the caller
// sees a cancel as no path.
void answer_chooser(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<ChooserDone*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // GTK returns null when the choice has no local path, which then counts as no choice. The
    // string belongs to the caller, so it is copied before being freed.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(path);
      g_free(path);
    }
  }
  // Drops the reference that creating the native chooser gave us. It must come after the filename
  // is read from the dialog.
  g_object_unref(dialog);
  (*done)(std::move(chosen));
  delete done;
}

// The page's services answer the path as text.
ChooserDone settle_with_path(Responder responder) {
  // Sharing the responder lets the lambda be copied without copying the responder, and lets its
  // const call operator still move from it.
  auto pending = std::make_shared<Responder>(std::move(responder));
  return [pending](std::optional<std::filesystem::path> chosen) {
    std::move(*pending).settle(chosen ? nlohmann::json(chosen->string()) : nlohmann::json());
  };
}

GtkFileChooserNative* save_chooser(GtkWindow* window, const char* title) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, window, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  return chooser;
}

// Returns true once the responder has been settled with the argument's error, and the caller must
// then return. Callers chain the checks with ||, so the first failure stops the rest: with both
// title and filters bad, only the title's error is sent and the responder is settled once.
template <typename T>
bool refuse(commands::ArgResult<T>& arg, Responder& responder) {
  if (arg) return false;
  std::move(responder).settle(std::unexpected(arg.error()));
  return true;
}

}  // namespace

void dialog_open(GtkWindow* window, const commands::CommandInput& in, Responder responder) {
  auto title = commands::read_optional_text(in, "title");
  auto directory = commands::read_optional_arg<bool>(in, "directory", &commands::flag_value);
  auto filters = commands::read_optional_list_arg<FileFilter>(in, "filters", &filter_value);
  if (refuse(title, responder) || refuse(directory, responder) || refuse(filters, responder)) return;
  // A missing "directory" counts as false and picks a file.
  auto action = directory->value_or(false) ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title->value_or("Open").c_str(), window, action, nullptr, nullptr);
  for (const auto& filter : filters->value_or(std::vector<FileFilter>{})) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
  }
  run_file_chooser(chooser, settle_with_path(std::move(responder)));
}

void dialog_save(GtkWindow* window, const commands::CommandInput& in, Responder responder) {
  auto title = commands::read_optional_text(in, "title");
  auto preset = commands::read_optional_text(in, "defaultPath");
  if (refuse(title, responder) || refuse(preset, responder)) return;
  GtkFileChooserNative* chooser = save_chooser(window, title->value_or("Save").c_str());
  if (*preset) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), (*preset)->c_str());
  run_file_chooser(chooser, settle_with_path(std::move(responder)));
}

// Returns without waiting for the user; the answer comes through answer_chooser. The handler is
// connected before the dialog is shown, and takes over both the heap copy of `done` and the
// chooser's reference.
void run_file_chooser(GtkFileChooserNative* chooser, ChooserDone done) {
  g_signal_connect(chooser, "response", G_CALLBACK(answer_chooser), new ChooserDone(std::move(done)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void choose_file_to_open(GtkWindow* window, ChooserDone done) {
  run_file_chooser(
      gtk_file_chooser_native_new(nullptr, window, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr),
      std::move(done));
}

void choose_file_to_save(GtkWindow* window, const std::string& preset, ChooserDone done) {
  GtkFileChooserNative* chooser = save_chooser(window, nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), preset.c_str());
  run_file_chooser(chooser, std::move(done));
}

// Only "message" is required. The responder is settled with null whatever the response, so the
// page learns that the box was closed but not how.
void dialog_message(GtkWindow* window, const commands::CommandInput& in, Responder responder) {
  auto message = commands::read_text(in, "message");
  auto title = commands::read_optional_text(in, "title");
  auto kind = commands::read_optional_text(in, "kind");
  if (refuse(message, responder) || refuse(title, responder) || refuse(kind, responder)) return;
  // An absent or unknown kind stays at info. Comparing an empty optional with text is simply
  // false, so no presence check is needed.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (*kind == "warning") type = GTK_MESSAGE_WARNING;
  if (*kind == "error") type = GTK_MESSAGE_ERROR;
  // The message goes in as an argument to "%s", so a text such as "100%" is shown as it is and not
  // read as a format.
  GtkWidget* box = gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                          GTK_BUTTONS_OK, "%s", message->c_str());
  if (*title) gtk_window_set_title(GTK_WINDOW(box), (*title)->c_str());
  // The plus turns the captureless lambda into a plain function pointer, which G_CALLBACK can
  // cast.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
                     auto* pending = static_cast<Responder*>(data);
                     std::move(*pending).settle(nlohmann::json());
                     delete pending;
                     // A response does not close a GtkDialog by itself, so the box is destroyed
                     // here.
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   new Responder(std::move(responder)));
  gtk_widget_show(box);
}

}  // namespace vorl::app::platform
