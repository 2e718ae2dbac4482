// The "edit" tool.
#include "core/tools/edit_tool.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/path_utils.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto instance = base::log::get("vorl_ai_core::tools::edit");
  return instance;
}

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

std::string to_line_feeds(std::string_view text) { return replace_all(text, "\r\n", "\n"); }

// A file whose first line ends in CR LF is written back with CR LF.
bool uses_crlf(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

std::expected<std::vector<TextEdit>, ToolFailure> read_edits(const json& entries) {
  std::vector<TextEdit> edits;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    // Without `old` the entry would insert its text at the top of the file.
    const auto old_text = entry.is_object() ? entry.find("old") : entry.end();
    if (!entry.is_object() || old_text == entry.end() || !old_text->is_string()) {
      return std::unexpected(ToolFailure(fmt::format("edits[{}].old must be a string", i)));
    }
    const auto new_text = entry.find("new");
    edits.push_back({old_text->get<std::string>(), new_text != entry.end() && new_text->is_string()
                                                       ? new_text->get<std::string>()
                                                       : std::string()});
  }
  return edits;
}

std::expected<std::string, ToolFailure> read_text(const fs::path& file) {
  const auto info = entry_info(file);
  if (info && !info->is_regular && !info->is_directory) {
    return std::unexpected(
        ToolFailure(fmt::format("Failed to read {}: not a regular file", file.string())));
  }
  auto text = base::read_file(file);
  if (!text) return std::unexpected(ToolFailure(text.error().message));
  if (!base::is_valid_utf8(*text)) {
    return std::unexpected(
        ToolFailure(fmt::format("Failed to read {}: file is not valid UTF-8", file.string())));
  }
  return std::move(*text);
}

}  // namespace

std::expected<std::string, ToolFailure> apply_edits(std::string_view text,
                                                    const std::vector<TextEdit>& edits) {
  std::string current = to_line_feeds(text);
  for (const TextEdit& edit : edits) {
    const std::string old_text = to_line_feeds(edit.old_text);
    const std::size_t at = current.find(old_text);
    if (at == std::string::npos) {
      return std::unexpected(ToolFailure("Could not find text to replace:\n" + old_text));
    }
    current.replace(at, old_text.size(), to_line_feeds(edit.new_text));
  }
  if (uses_crlf(text)) return replace_all(current, "\n", "\r\n");
  return current;
}

std::string_view EditTool::description() const { return kEditDescription; }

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
  const bool is_object = arguments.is_object();
  if (!is_object || !arguments.contains("path") || !arguments["path"].is_string()) {
    return std::unexpected(ToolFailure("path must be a string"));
  }
  if (!arguments.contains("edits") || !arguments["edits"].is_array()) {
    return std::unexpected(ToolFailure("edits must be an array"));
  }
  const json& entries = arguments["edits"];
  const bool dry_run = arguments.contains("dry_run") && arguments["dry_run"] == true;
  const fs::path file = VORL_TRY(resolve_writable_path(arguments["path"].get<std::string>(), cwd_));
  const std::vector<TextEdit> edits = VORL_TRY(read_edits(entries));
  VORL_TRY(check_not_cancelled(token));
  const std::string text = VORL_TRY(read_text(file));
  const std::string edited = VORL_TRY(apply_edits(text, edits));
  if (dry_run) {
    logger()->info("Dry run of {} edit(s) on {}", edits.size(), file.string());
    return ToolOutput::text(
        fmt::format("{} edit(s) {}", entries.size(), "would be applied (dry run)"));
  }
  if (edited != text) {
    VORL_TRY(check_not_cancelled(token));
    VORL_TRY(replace_file(file, edited, entry_info(file)));
    logger()->info("Applied {} edit(s) to {} ({} bytes)", edits.size(), file.string(),
                   edited.size());
  }
  return ToolOutput::text(fmt::format("{} edit(s) {}", entries.size(), "applied"));
}

}  // namespace vorl::core::tools
