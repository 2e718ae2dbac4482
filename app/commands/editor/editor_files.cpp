// The editor file commands over the window's dialogs and pinned writes.
#include "app/commands/editor/editor_files.hpp"

#include <fmt/format.h>

#include "app/commands/args.hpp"
#include "app/commands/editor/picked_paths.hpp"
#include "app/commands/editor/watched_files.hpp"
#include "app/tools/editor_tool.hpp"
#include "base/json/value.hpp"
#include "base/try.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Serves the editor's file requests: each command reads its arguments, gets a path from the page
// or a dialog, and reads or writes the file there. A dialog's answer goes through
// `remember_picked_path`, and the text that returns is what the page sees and may send back later.
// `save_to` does the writing: it turns such a text into a place with `writable_place` and hands
// the bytes to `replace_user_file`. Tab saves wrap that step in `watched_files().write`, which can
// refuse when the disk has changed. VORL_TRY leaves a command at the first error, so bad arguments
// are reported before a dialog opens or a file is touched.
constexpr std::string_view kPageHead = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="UTF-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src * data:">
<style>
@media print { body { -webkit-print-color-adjust: exact; print-color-adjust: exact; } }
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, sans-serif; font-size: 12pt; line-height: 1.6; padding: 40px; max-width: 800px; margin: 0 auto; color: #333; }
h1 { font-size: 24pt; margin-top: 24pt; border-bottom: 1px solid #ccc; padding-bottom: 8pt; }
h2 { font-size: 18pt; margin-top: 18pt; }
h3 { font-size: 14pt; margin-top: 14pt; }
code { font-family: 'Courier New', Courier, monospace; font-size: 10pt; background: #f5f5f5; padding: 2px 4px; border-radius: 3px; }
pre { background: #f5f5f5; padding: 12pt; border-radius: 5px; overflow-x: auto; font-size: 10pt; }
pre code { background: none; padding: 0; }
blockquote { border-left: 3px solid #ccc; margin-left: 0; padding-left: 12pt; color: #666; }
ul, ol { padding-left: 24pt; }
li { margin-bottom: 6pt; }
table { border-collapse: collapse; width: 100%; margin: 12pt 0; }
th, td { border: 1px solid #ddd; padding: 8pt; text-align: left; }
th { background: #f5f5f5; }
a { color: #0066cc; }
img { max-width: 100%; height: auto; }
</style>
</head>
<body>
)";
// The leading newline keeps the fragment apart from the closing tag; an empty fragment leaves one
// blank line in the body.
constexpr std::string_view kPageTail = "\n</body>\n</html>";

// Returns a bare `std::unexpected`, which converts to CommandReply as well as to the
// `std::expected<void, ...>` of `save_to`, so both kinds of function can return it directly.
template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(fmt::format(format, std::forward<Args>(args)...));
}

// A JSON null is a success: the page gets it for a finished save and for a cancelled dialog alike,
// never for a failure.
CommandReply null_reply() { return CommandValue(json()); }

// Writes to where the page's `text` may write, or fails with `what` and the reason.
std::expected<void, std::string> save_to(std::string_view what, std::string_view text,
                                         std::string_view bytes) {
  // The place is decided before any write, and `replace_user_file` gets that place, not the page's
  // text.
  auto place = writable_place(text);
  if (!place) return fail("{}: {}", what, place.error());
  if (auto written = replace_user_file(*place, bytes); !written) {
    return fail("{}: {}", what, written.error());
  }
  return {};
}

// Keeps the lowest eight bits: 300 is 256 + 44 and gives 44, and 256 gives 0. Negative numbers,
// fractions, strings and nested values give 0, and so does 72.0, which JSON holds as a float.
std::uint8_t byte_of(const json& element) {
  // Tested first because `is_number_integer` is also true for unsigned values, and one above the
  // signed range would not survive the signed read below.
  if (element.is_number_unsigned()) return static_cast<std::uint8_t>(element.get<std::uint64_t>());
  if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
    return static_cast<std::uint8_t>(element.get<std::int64_t>());
  }
  return 0;
}

// A save of an editor tab's file; `overwrite` writes even over a change on
// disk the tab has not taken.
CommandReply save_tab_file(const CommandInput& in, bool overwrite) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const json content = VORL_TRY(read_any(in, "content"));
  const auto bytes = content_bytes(content);
  // Refused before the file is looked at, so the old file stays as it was.
  if (!bytes) return std::unexpected("Content must be either a string or an array of bytes");
  auto saved = watched_files().write(path, *bytes, overwrite, [&] { return save_to("Failed to save file", path, *bytes); });
  // These two reasons come without the prefix, so it is added here. A failure out of `save_to`
  // already begins with it and is passed on as it is below; adding it there would double it.
  if (!saved && (saved.error() == kChangedOnDisk || saved.error() == kDeletedOnDisk)) {
    return fail("Failed to save file: {}", saved.error());
  }
  if (!saved) return std::unexpected(saved.error());
  return null_reply();
}

}  // namespace

// An empty string or array gives an empty result, which is a valid save that empties the file;
// only nullopt means the value cannot be content.
std::optional<std::string> content_bytes(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(content.size());
  for (const json& element : content) bytes.push_back(static_cast<char>(byte_of(element)));
  return bytes;
}

std::string print_page(std::string_view fragment) {
  std::string page;
  // The sum of the three parts is the exact length, so the page is built in one allocation.
  page.reserve(kPageHead.size() + fragment.size() + kPageTail.size());
  page.append(kPageHead).append(fragment).append(kPageTail);
  return page;
}

// Only a missing name gets the default; an empty one becomes ".html". The ending is compared by
// case, so "report.HTML" is offered as "report.HTML.html".
std::string offered_html_name(const std::optional<std::string>& name) {
  std::string offered = name.value_or("message.html");
  if (!offered.ends_with(".html")) offered += ".html";
  return offered;
}

// Built with `ordered_json` because plain `json` sorts its keys and would give content, language,
// path.
std::string write_opened_file_json(std::string_view path, std::string_view content,
                                   std::string_view language) {
  return base::json::to_json_text(
      ordered_json{{"path", path}, {"content", content}, {"language", language}});
}

std::string write_file_text_json(std::string_view path, std::string_view content) {
  return base::json::to_json_text(ordered_json{{"path", path}, {"content", content}});
}

CommandReply open_file_dialog_command(const CommandInput& in) {
  // Blocks this call's task until the dialog is answered. VORL_TRY takes off the error of a dialog
  // that could not be shown; what remains is empty when the user cancelled.
  const auto chosen = VORL_TRY(in.app.choose_open_file().get());
  if (!chosen) return null_reply();
  // The path is remembered before the read, and the read uses the real path: `shown` can differ
  // from it when the name is not valid UTF-8.
  const std::string shown = remember_picked_path(*chosen);
  auto text = tools::read_editor_text(*chosen);
  if (!text) return fail("Failed to read file: {}", text.error());
  return CommandValue(JsonText{
      write_opened_file_json(shown, *text, tools::editor_language_for_path(chosen->native()))});
}

CommandReply save_file_command(const CommandInput& in) { return save_tab_file(in, false); }

CommandReply overwrite_file_command(const CommandInput& in) { return save_tab_file(in, true); }

// What is written is the HTML page itself, and the answer carries the whole page along with its
// path.
CommandReply save_as_pdf_command(const CommandInput& in) {
  const auto name = VORL_TRY(read_optional_text(in, "defaultName"));
  const std::string fragment = VORL_TRY(read_text(in, "content"));
  const std::string page = print_page(fragment);
  const auto chosen = VORL_TRY(in.app.choose_save_path(offered_html_name(name)).get());
  if (!chosen) return null_reply();
  const std::string shown = remember_picked_path(*chosen);
  // Goes through the same check as a path from the page; it passes outside the allowed roots
  // because the line above has just remembered it.
  VORL_TRY(save_to("Failed to write HTML file", shown, page));
  return CommandValue(JsonText{write_file_text_json(shown, page)});
}

CommandReply save_file_dialog_command(const CommandInput& in) {
  const auto name = VORL_TRY(read_optional_text(in, "defaultName"));
  VORL_TRY(read_text(in, "content"));  // required of the caller, not used
  const auto chosen = VORL_TRY(in.app.choose_save_path(name.value_or("message.txt")).get());
  if (!chosen) return null_reply();
  // The returned text is also remembered, so a later save to it is accepted even outside the
  // allowed roots.
  return CommandValue(json(remember_picked_path(*chosen)));
}

// Takes text only, unlike `save_file`, and calls `save_to` directly without the comparison against
// a tab's file.
CommandReply save_html_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const std::string content = VORL_TRY(read_text(in, "content"));
  VORL_TRY(save_to("Failed to save HTML", path, content));
  return null_reply();
}

}  // namespace vorl::app::commands
