// The "write" tool.
#include "core/tools/write_tool.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "base/try.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/json_debug.hpp"
#include "core/tools/path_utils.hpp"
#include "core/tools/pinned_file.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Serves a write call from its arguments to its report. The arguments are logged before they are
// checked, so a refused call leaves a trace too. Then path and content are validated, the path is
// resolved against the working folder, its file is pinned, and the new content goes in through
// that pin. Whether an entry stood there before the replacement decides if the report says created
// or overwritten.
auto write_logger() { return base::log::get("vorl_ai_core::tools::write"); }

std::string path_value_type(const json& arguments) {
  if (!arguments.is_object() || !arguments.contains("path")) return "None";
  const json& path = arguments["path"];
  if (path.is_null()) return "Some(\"Null\")";
  if (path.is_string())
    return "Some(" + base::debug_quoted("String(" + path.get<std::string>() + ")") + ")";
  return "Some(" + base::debug_quoted(json_debug(path)) + ")";
}

// The call's trace. Lines that would show the content are debug only.
void log_call(const json& arguments) {
  const auto& log = write_logger();
  const bool debug = log->should_log(spdlog::level::debug);
  // By default dump throws on invalid UTF-8; replace puts U+FFFD there, so logging can't end the
  // call.
  const auto replace = json::error_handler_t::replace;
  log->info("========== WriteTool.execute START ==========");
  log->info("WriteTool execute called");
  if (debug) {
    log->debug("Input type: {}", arguments.dump(-1, ' ', false, replace));
    log->debug("Input JSON: {}", arguments.dump(2, ' ', false, replace));
  }
  log->info("input.get(\"path\"): {}", lookup_debug(arguments, "path"));
  log->info("input[\"path\"] value type: {}", path_value_type(arguments));
  if (debug) log->debug("input.get(\"content\"): {}", lookup_debug(arguments, "content"));
  // Arguments that are no object give end(), which the next line tests before it dereferences; the
  // length then reads None.
  const auto content = arguments.is_object() ? arguments.find("content") : arguments.end();
  const bool is_text = content != arguments.end() && content->is_string();
  log->info("input[\"content\"] length: {}",
            is_text ? fmt::format("Some({})", content->get_ref<const std::string&>().size())
                    : std::string("None"));
}

}  // namespace

WriteTool::WriteTool(fs::path cwd) : CoreTool("write", kWriteDescription, std::move(cwd)) {}

json WriteTool::parameters() const {
  // The list under "required" stays a JSON array because its elements are plain strings; a list of
  // key and value pairs would become an object.
  return {
      {"type", "object"},
      {"properties",
       {{"path", {{"type", "string"}, {"description", "Absolute or relative path to the file"}}},
        {"content", {{"type", "string"}, {"description", "Content to write to the file"}}}}},
      {"required", {"path", "content"}}};
}

ToolResult WriteTool::execute(json arguments, base::CancelToken token) const {
  log_call(arguments);
  const bool is_object = arguments.is_object();
  // The order matters: operator[] throws on an array and would insert a null for a missing key, so
  // both tests come first.
  if (!is_object || !arguments.contains("path") || !arguments["path"].is_string()) {
    return std::unexpected(ToolFailure("path must be a string"));
  }
  const std::string& path_text = arguments["path"].get_ref<const std::string&>();
  write_logger()->info("Extracted path_str: {}", path_text);
  VORL_TRY(check_path_text("path", path_text));
  if (!arguments.contains("content") || !arguments["content"].is_string()) {
    return std::unexpected(ToolFailure("content must be a string. content value: " +
                                       lookup_debug(arguments, "content")));
  }
  const std::string& content = arguments["content"].get_ref<const std::string&>();
  write_logger()->info("Extracted content length: {}", content.size());

  const fs::path full = VORL_TRY(resolve_writable_path(path_text, cwd()));
  // Asked before the open, which may create folders, so a call cancelled by now leaves none
  // behind.
  VORL_TRY(check_not_cancelled(token));
  const PinnedFile file = VORL_TRY(PinnedFile::open(full, /*create_folders=*/true));
  // Whether the file was there decides the report, not whether it could be read.
  const std::optional<EntryInfo> old = file.entry();
  // The entry was read before this step, so old->size below is still the previous length.
  VORL_TRY(file.replace(content, old));
  write_logger()->info("Wrote {} bytes to {}", content.size(), full.string());
  if (!old) {
    return ToolOutput::text(
        fmt::format("Created new file: {} ({} bytes)", full.string(), content.size()));
  }
  return ToolOutput::text(
      fmt::format("Overwrote file: {}\nPrevious content: {} bytes\nNew content: {} bytes",
                  full.string(), old->size, content.size()));
}

}  // namespace vorl::core::tools
