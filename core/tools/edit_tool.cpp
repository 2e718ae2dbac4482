// The "edit" tool.
#include "core/tools/edit_tool.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/path_utils.hpp"
#include "core/tools/pinned_file.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Carries out search-and-replace calls on one file. execute checks the arguments, resolves the
// path, parses the entries, reads the pinned file and passes its text to apply_edits, which works
// purely in memory. The file is replaced at most once, after every entry has matched, so a failing
// entry leaves nothing half done. Matching happens on a copy with CR LF folded to LF, and the
// offsets found there are mapped back to the original bytes.
auto edit_logger() { return base::log::get("vorl_ai_core::tools::edit"); }

// `from` must not be empty: find would then match at `start` without moving it on, and the loop
// would not end. Both uses pass a fixed, non-empty line end. Inserted text is not searched again,
// because `start` moves over the source only.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Only the pair is folded, so a lone CR stays and still has to match as a CR.
std::string to_line_feeds(std::string_view text) { return replace_all(text, "\r\n", "\n"); }

// Where the byte at `folded` of to_line_feeds(text) stands in `text`.
std::size_t unfolded_offset(std::string_view text, std::size_t folded) {
  // Steps once for each folded byte and skips two source bytes where a CR LF stands. For "a\r\nb"
  // and folded 2, `at` goes 0, 1, 3, which is the place of "b". `folded` must not exceed the
  // folded length, or substr would be asked to start beyond the text.
  std::size_t at = 0;
  for (std::size_t seen = 0; seen < folded; ++seen) at += text.substr(at, 2) == "\r\n" ? 2 : 1;
  return at;
}

// A file whose first line ends in CR LF takes CR LF in what is put into it.
bool uses_crlf(std::string_view text) {
  // The first line decides for the whole text, so "a\r\nb\nc" counts as CR LF. A text without a
  // line feed counts as LF, and `lf > 0` keeps the look at the byte before it inside the text.
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

// Parses all entries before the file is opened and stops at the first bad one, naming its index
// from 0. On success there is exactly one edit for each entry, in the same order.
std::expected<std::vector<TextEdit>, ToolFailure> read_edits(const json& entries) {
  std::vector<TextEdit> edits;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    // Without `old` the entry would insert its text at the top of the file.
    const auto old_text = entry.is_object() ? entry.find("old") : entry.end();
    // The order of the tests matters: `old_text` may be dereferenced only once it is known not to
    // be end().
    if (!entry.is_object() || old_text == entry.end() || !old_text->is_string()) {
      return std::unexpected(ToolFailure(fmt::format("edits[{}].old must be a string", i)));
    }
    // A missing or non-string `new` becomes an empty string, so the entry deletes what it matches.
    const auto new_text = entry.find("new");
    edits.push_back({old_text->get<std::string>(), new_text != entry.end() && new_text->is_string()
                                                       ? new_text->get<std::string>()
                                                       : std::string()});
  }
  return edits;
}

std::expected<std::string, ToolFailure> read_text(const PinnedFile& file,
                                                  const base::CancelToken& token) {
  // The bytes are checked before any matching, so a binary file fails here even when the list of
  // edits is empty.
  std::string text = VORL_TRY(file.read(token));
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(ToolFailure(
        fmt::format("Failed to read {}: file is not valid UTF-8", file.path().string())));
  }
  return text;
}

}  // namespace

std::expected<std::string, ToolFailure> apply_edits(std::string_view text,
                                                    const std::vector<TextEdit>& edits) {
  // Decided once from the original text, so an edit that changes the first line does not alter the
  // line ends used by later entries.
  const bool crlf = uses_crlf(text);
  std::string current(text);
  for (const TextEdit& edit : edits) {
    const std::string old_text = to_line_feeds(edit.old_text);
    // Folded anew on each pass, since the entry before may have changed `current`. An empty
    // `old_text` is found at 0 and so inserts at the top.
    const std::size_t at = to_line_feeds(current).find(old_text);
    if (at == std::string::npos) {
      return std::unexpected(ToolFailure("Could not find text to replace:\n" + old_text));
    }
    // Folded to LF before being widened, so a replacement that already holds CR LF does not end up
    // with CR CR LF.
    std::string new_text = to_line_feeds(edit.new_text);
    if (crlf) new_text = replace_all(new_text, "\n", "\r\n");
    // For "a\r\nb\r\nc\r\n" and old "b", the folded match is at 2, `begin` is 3 and `end` is 4.
    // The length is measured from `begin` because CR LF pairs inside the match count double: old
    // "a\nb" is 3 folded bytes but covers 4 here.
    const std::size_t begin = unfolded_offset(current, at);
    const std::size_t end =
        begin + unfolded_offset(std::string_view(current).substr(begin), old_text.size());
    current.replace(begin, end - begin, new_text);
  }
  return current;
}

EditTool::EditTool(fs::path cwd) : CoreTool("edit", kEditDescription, std::move(cwd)) {}

json EditTool::parameters() const {
  const json item = {
      {"type", "object"},
      {"properties",
       {{"old", {{"type", "string"}, {"description", "Text to search for (exact match)"}}},
        {"new", {{"type", "string"}, {"description", "Text to replace with"}}}}},
      {"required", {"old", "new"}}};
  return {
      {"type", "object"},
      {"properties",
       {{"path", {{"type", "string"}, {"description", "Absolute or relative path to the file"}}},
        {"edits", {{"type", "array"}, {"description", "List of edits to apply"}, {"items", item}}},
        {"dry_run",
         {{"type", "boolean"},
          {"description", "If true, only show diff without applying"},
          {"default", false}}}}},
      {"required", {"path", "edits"}}};
}

ToolResult EditTool::execute(json arguments, base::CancelToken token) const {
  // contains() has to come before the lookup, because operator[] on this mutable object would
  // insert a null for an absent key.
  if (!arguments.is_object() || !arguments.contains("path") || !arguments["path"].is_string()) {
    return std::unexpected(ToolFailure("path must be a string"));
  }
  if (!arguments.contains("edits") || !arguments["edits"].is_array()) {
    return std::unexpected(ToolFailure("edits must be an array"));
  }
  const json& entries = arguments["edits"];
  // Only the JSON boolean true asks for a dry run; the string "true" does not, and the edit is
  // then written.
  const bool dry_run = arguments.contains("dry_run") && arguments["dry_run"] == true;
  const std::string& path_text = arguments["path"].get_ref<const std::string&>();
  VORL_TRY(check_path_text("path", path_text));
  // The result is canonical and already tested against the allowed roots, so the steps below work
  // on this path and not on the caller's text.
  const fs::path full = VORL_TRY(resolve_writable_path(path_text, cwd()));
  const std::vector<TextEdit> edits = VORL_TRY(read_edits(entries));
  const PinnedFile file = VORL_TRY(PinnedFile::open(full, /*create_folders=*/false));
  const std::string text = VORL_TRY(read_text(file, token));
  // Runs for a dry run too, which therefore reports the same unmatched text as a real call would.
  const std::string edited = VORL_TRY(apply_edits(text, edits));
  if (dry_run) {
    edit_logger()->info("Dry run of {} edit(s) on {}", edits.size(), full.string());
    return ToolOutput::text(
        fmt::format("{} edit(s) {}", entries.size(), "would be applied (dry run)"));
  }
  // When the edits change nothing the file is not rewritten, yet the call still reports them as
  // applied. Cancellation is looked at once more just before the write, the last point at which
  // the call can stop without having changed the file.
  if (edited != text) {
    VORL_TRY(check_not_cancelled(token));
    VORL_TRY(file.replace(edited, file.entry()));
    edit_logger()->info("Applied {} edit(s) to {} ({} bytes)", edits.size(), full.string(),
                   edited.size());
  }
  return ToolOutput::text(fmt::format("{} edit(s) {}", entries.size(), "applied"));
}

}  // namespace vorl::core::tools
