// The editor tool's actions and the extension table of the editor's languages.
#include "app/tools/editor_tool.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/app_handle.hpp"
#include "base/os_error.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "app/tools/tool_args.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/path_utils.hpp"

namespace vorl::app::tools {
namespace {

namespace fs = std::filesystem;
using core::tools::ToolOutput;
using core::tools::ToolResult;
using nlohmann::json;

// Turns one tool call into at most one event for the page and a short answer for the model. The
// action string picks the path through the code; open resolves the path, reads the file whole,
// finds its language from the extension and only then emits, so an error at an earlier step
// returns with no event sent. The file's text travels in the event, while the answer names just
// the path. Nothing is kept between calls: the application handle is fetched anew each time.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Keys are lower case and carry no dot, because the lookup lower-cases the extension and then
// compares it exactly. The search stops at the first match, so a second row with the same key
// would have no effect.
constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
    {"ts", "typescript"},   {"mts", "typescript"},   {"cts", "typescript"},
    {"tsx", "typescriptreact"},
    {"js", "javascript"},   {"mjs", "javascript"},   {"cjs", "javascript"},
    {"jsx", "javascriptreact"},
    {"py", "python"},       {"rs", "rust"},          {"go", "go"},
    {"java", "java"},       {"c", "c"},              {"h", "c"},
    {"cpp", "cpp"},         {"cc", "cpp"},           {"cxx", "cpp"},
    {"hpp", "cpp"},         {"hxx", "cpp"},          {"cs", "csharp"},
    {"rb", "ruby"},         {"php", "php"},          {"swift", "swift"},
    {"kt", "kotlin"},       {"kts", "kotlin"},       {"scala", "scala"},
    {"sc", "scala"},        {"html", "html"},        {"htm", "html"},
    {"css", "css"},         {"scss", "scss"},        {"sass", "scss"},
    {"less", "less"},       {"json", "json"},        {"yaml", "yaml"},
    {"yml", "yaml"},        {"xml", "xml"},          {"md", "markdown"},
    {"markdown", "markdown"}, {"sql", "sql"},        {"sh", "shell"},
    {"bash", "bash"},       {"toml", "toml"},        {"dockerfile", "dockerfile"},
    {"vue", "vue"},         {"svelte", "svelte"},    {"astro", "astro"},
};

// The text after the last dot of the last component; none for a name
// without a dot or whose only dot leads it.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot of ".." is at index 1, so the leading-dot test below would let it through with an
  // empty extension.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "archive.tar.gz" gives "gz" and "trailing." gives an empty extension; neither has a row in the
  // table, so both end as plaintext.
  return name.substr(dot + 1);
}

std::unexpected<std::string> too_large(std::uintmax_t size) {
  return std::unexpected(
      fmt::format("file too large ({} bytes, limit {} bytes)", size, kEditorMaxBytes));
}

// File names on Linux may hold any bytes, while JSON strings must be UTF-8. The result is for
// events and messages only; the file is opened by its original path.
std::string text_of(const fs::path& path) { return base::to_valid_utf8(path.native()); }

// An absolute path as given; any other joined onto the working folder.
std::expected<fs::path, std::string> resolve(const std::string& text) {
  fs::path path(text);
  if (path.is_absolute()) return path;
  // With an error code, a working folder that cannot be read, such as one already deleted, becomes
  // an error text instead of an exception.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(base::os_error_text(ec.value()));
  // The join is purely textual: "sub/../a.txt" under "/w" stays "/w/sub/../a.txt".
  return cwd / path;
}

ToolResult open_file(const AppHandle& app, const json& arguments) {
  const std::string* text = text_arg(arguments, "path");
  if (text == nullptr) return fail("path is required for open action");
  // A NUL byte would end the path early and so open another file.
  if (auto clean = core::tools::check_path_text("path", *text); !clean) {
    return std::unexpected(clean.error());
  }
  auto path = resolve(*text);
  if (!path) return fail(fmt::format("Failed to get current directory: {}", path.error()));
  // close_file builds its path text the same way, so opening and closing the same relative path
  // send equal strings as long as the working folder has not changed.
  const std::string shown = text_of(*path);
  auto content = read_editor_text(*path);
  if (!content) return fail(fmt::format("Failed to read file '{}': {}", shown, content.error()));
  const fs::path name = path->filename();
  // The content may be megabytes long and is moved into the payload; `shown` is copied because the
  // answer below still needs it.
  app.emit(kEditorEvent, {{"action", "open"},
                          {"file",
                           {{"path", shown},
                            {"name", name.empty() ? shown : text_of(name)},
                            {"content", std::move(*content)},
                            {"language", editor_language_for_path(path->native())},
                            {"isDirty", false}}}});
  return ToolOutput::text(fmt::format("Opened file: {}", shown));
}

ToolResult close_file(const AppHandle& app, const json& arguments) {
  const std::string* text = text_arg(arguments, "path");
  // Without a path the event carries an explicit null, which stands for the current file.
  if (text == nullptr) {
    app.emit(kEditorEvent, {{"action", "close"}, {"path", nullptr}});
    return ToolOutput::text("Closed current file");
  }
  // Closing looks at no file, so a path that cannot be resolved is sent as given.
  const std::string shown = text_of(resolve(*text).value_or(fs::path(*text)));
  app.emit(kEditorEvent, {{"action", "close"}, {"path", shown}});
  return ToolOutput::text(fmt::format("Closed file: {}", shown));
}

}  // namespace

std::string editor_language_for_path(std::string_view path) {
  const auto extension = extension_of(path);
  // Invalid UTF-8 is turned away before lower-casing, which works on Unicode text and not just
  // ASCII: the Kelvin sign in an extension becomes a plain "k".
  if (!extension || !base::is_valid_utf8(*extension)) return "plaintext";
  const std::string lowered = base::lower_case(*extension);
  const auto* found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                   [&](const auto& row) { return row.first == lowered; });
  return std::string(found == std::end(kLanguages) ? "plaintext" : found->second);
}

std::expected<std::string, std::string> read_editor_text(const fs::path& path) {
  struct stat info {};
  // The open also fills `info`, so the size checked next belongs to the opened file and not to
  // whatever the path may name later.
  auto fd = core::tools::open_regular_file(AT_FDCWD, path.c_str(), 0, path, info);
  if (!fd) return std::unexpected(fd.error().reason());
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > kEditorMaxBytes) return too_large(size);
  // The read gets a token of its own, so cancelling the tool call does not interrupt it; the size
  // limit is what bounds the work.
  auto bytes = core::tools::read_to_end(fd->get(), path, base::CancelToken(), kEditorMaxBytes);
  if (!bytes) return std::unexpected(bytes.error().reason());
  // The file can grow after its size was taken, and files under /proc report size 0, so the bytes
  // read are measured again. The message gives the larger of the two sizes.
  if (bytes->size() > kEditorMaxBytes) return too_large(std::max<std::uintmax_t>(size, bytes->size()));
  if (!base::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  // `*bytes` is not a local variable by itself, so without the explicit move the whole text would
  // be copied on return.
  return std::move(*bytes);
}

std::string_view EditorTool::description() const { return core::tools::kEditorDescription; }

// The names in "enum" must stay equal to the strings compared in execute. Only "action" is listed
// as required, since open alone insists on a path and checks that itself.
json EditorTool::parameters() const {
  return {{"type", "object"},
          {"properties",
           {{"action",
             {{"type", "string"},
              {"description", "The editor action to perform"},
              {"enum", {"open", "close", "list", "get_current"}}}},
            {"path",
             {{"type", "string"},
              {"description", "File path for open/close actions (absolute or relative path)"}}}}},
          {"required", {"action"}}};
}

ToolResult EditorTool::execute(json arguments, base::CancelToken /*token*/) const {
  const std::string* action = text_arg(arguments, "action");
  if (action == nullptr) return fail("action is required");
  // The handle is fetched before the action is looked at, so with no handle stored even an unknown
  // action reports the handle error.
  auto app = get_app_handle();
  if (!app) return fail(fmt::format("Failed to emit editor event: {}", app.error()));
  if (*action == "open") return open_file(*app, arguments);
  if (*action == "close") return close_file(*app, arguments);
  // The event only asks the page to act; no list comes back through this call, and the answer
  // tells the model so. A "path" argument is ignored.
  if (*action == "list") {
    app->emit(kEditorEvent, {{"action", "list"}});
    return ToolOutput::text(
        "File list request sent to Editor Tab. Please check the Editor Tab for the current file "
        "list.");
  }
  if (*action == "get_current") {
    app->emit(kEditorEvent, {{"action", "get_current"}});
    return ToolOutput::text(
        "Current file request sent to Editor Tab. Please check the Editor Tab for the current "
        "file.");
  }
  // The comparison is exact, so "Open" ends here.
  return fail(fmt::format("Unknown action: {}", *action));
}

}  // namespace vorl::app::tools
