// The editor tab's file commands: the open dialog, saving a tab, the save
// dialog, and the printable page of a message. Writes go only to a place a
// dialog answered or inside the allowed roots (see picked_paths.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.hpp"

namespace vorl::app::commands {

// The open dialog's file as {"path","content","language"}, or null when cancelled.
[[nodiscard]] CommandReply open_file_dialog_command(const CommandInput& in);
// Writes "content" (a text, or an array of byte values) to "path"; null.
// The file of an editor tab is written only while it holds what the tab
// read; else "Failed to save file: " with kChangedOnDisk or kDeletedOnDisk
// (watched_files.hpp), and nothing is written.
[[nodiscard]] CommandReply save_file_command(const CommandInput& in);
// The same write, made whatever the disk holds now: the user chose it.
[[nodiscard]] CommandReply overwrite_file_command(const CommandInput& in);
// Writes the print page of the "content" fragment where the save dialog
// says; {"path","content"} with the page, or null when cancelled.
[[nodiscard]] CommandReply save_as_pdf_command(const CommandInput& in);
// The place the save dialog answered, as text, or null; writes nothing.
[[nodiscard]] CommandReply save_file_dialog_command(const CommandInput& in);
// Writes the "content" text to "path"; null.
[[nodiscard]] CommandReply save_html_command(const CommandInput& in);

// The bytes a "content" value stands for: a text's UTF-8, or one byte per
// array element (a whole number's lowest eight bits, 0 for anything else);
// none for any other value.
[[nodiscard]] std::optional<std::string> content_bytes(const nlohmann::json& content);

// The printable page around `fragment`. The fragment is inserted as given,
// and the page's policy lets no script in it run.
[[nodiscard]] std::string print_page(std::string_view fragment);

// The name save_as_pdf offers: `name` or "message.html", ending in ".html".
[[nodiscard]] std::string offered_html_name(const std::optional<std::string>& name);

// The compact records, keys in this order.
[[nodiscard]] std::string write_opened_file_json(std::string_view path, std::string_view content,
                                                 std::string_view language);
[[nodiscard]] std::string write_file_text_json(std::string_view path, std::string_view content);

}  // namespace vorl::app::commands
