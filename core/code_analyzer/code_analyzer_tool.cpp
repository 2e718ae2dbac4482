// The code_analyzer tool.
#include "core/code_analyzer/code_analyzer_tool.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/try.hpp"
#include "core/code_analyzer/analyze_files.hpp"
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/result_document.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/tools/path_utils.hpp"

namespace vorl::core::code_analyzer {
namespace {

using nlohmann::json;
using tools::ToolFailure;

constexpr std::string_view kDescription =
    R"(Code Analyzer Tool for analyzing code structure.

Analyze a codebase and extract structural information: files, functions, classes, imports, call relationships.

Actions:
- analyze: Full analysis (default)
- structure: Only file structure
- definitions: Only function/class definitions
- calls: Only call relationships
- imports: Only import relationships
- stats: Only statistics

Parameters:
- path: Path to analyze (required)
- languages: Filter by languages (e.g., ["rust", "typescript"])
- incremental: Enable incremental analysis using cache
- max_files: Maximum number of files to include (default: 100)
- max_functions: Maximum number of functions (default: 200)
- max_classes: Maximum number of classes (default: 100)
- max_calls: Maximum number of call edges (default: 500)
- max_imports: Maximum number of import edges (default: 500)

Note: Output is automatically truncated by section to stay within token limits.
If data is truncated, the 'truncated' field will indicate which sections were limited.
)";

// The most entries each section may hold. execute fills the fields by position, so their order
// matters, and it passes its own defaults; these numbers, those in execute and those in the
// description text have to be changed together.
struct Limits {
  std::uint64_t files = 100;
  std::uint64_t functions = 200;
  std::uint64_t classes = 100;
  std::uint64_t calls = 500;
  std::uint64_t imports = 500;
};

// A JSON number holding a non-negative integer, else the default.
std::uint64_t limit(const json& args, const char* key, std::uint64_t fallback) {
  // A bad value is not an error: -5, 10.0 and "10" all give the fallback. Zero is accepted and
  // empties the section.
  const auto it = args.find(key);
  if (it == args.end()) return fallback;
  // The JSON parser stores non-negative integers as unsigned, so they end here. The signed branch
  // below takes negative numbers and values that code built from signed integers.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v >= 0 ? static_cast<std::uint64_t>(v) : fallback;
  }
  return fallback;
}

// Takes the vector by value so that callers can move a long list in and have its tail cut without
// copying the items.
template <typename T>
std::vector<T> first(std::vector<T> items, std::uint64_t n) {
  // The comparison is made in 64 bits, and past it `n` is below the size, so the cast cannot lose
  // anything.
  if (items.size() > n) items.resize(static_cast<std::size_t>(n));
  return items;
}

// A missing value, one that is not an array and an array without strings all give the empty list.
// Other entries are skipped one by one: ["rust", 3] gives just "rust".
std::vector<std::string> language_filter(const json& args) {
  std::vector<std::string> out;
  const auto it = args.find("languages");
  if (it == args.end() || !it->is_array()) return out;
  for (const json& entry : *it) {
    if (entry.is_string()) out.push_back(entry.get<std::string>());
  }
  return out;
}

// Takes the counts from before the cut. A count equal to its limit sets no flag, since nothing is
// lost then.
TruncationFlags truncation(const Limits& l, std::uint64_t files, std::uint64_t functions,
                           std::uint64_t classes, std::uint64_t calls, std::uint64_t imports) {
  TruncationFlags t;
  if (files > l.files) t.structure = fmt::format("limited to {} of {}", l.files, files);
  // Functions and classes share one flag, so the text names both even if one was cut: 250
  // functions and 40 classes under the default limits read "limited to 200 functions and 40
  // classes".
  if (functions > l.functions || classes > l.classes) {
    t.definitions = fmt::format("limited to {} functions and {} classes",
                                std::min(functions, l.functions), std::min(classes, l.classes));
  }
  if (calls > l.calls) t.calls = fmt::format("limited to {} of {}", l.calls, calls);
  if (imports > l.imports) t.imports = fmt::format("limited to {} of {}", l.imports, imports);
  return t;
}

// Runs once per process, however many tools are built. A mismatch is logged and the tool is still
// built, so analysis goes ahead.
void check_grammars_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto versions = check_grammar_versions();
    if (!versions) base::log::get("vorl_ai_core::code_analyzer")->error("{}", versions.error());
  });
}

}  // namespace

ToolFailure current_dir_error(const std::error_code& error) {
  return ToolFailure(fmt::format("Failed to get current directory: {}", error.message()));
}

ToolFailure detect_files_error(const WalkError& error) {
  return ToolFailure(fmt::format("Failed to detect files: {}", error.message));
}

ToolFailure serialize_result_error(std::string_view writer_error) {
  return ToolFailure(fmt::format("Failed to serialize result: {}", writer_error));
}

CodeAnalyzerTool::CodeAnalyzerTool() { check_grammars_once(); }

CodeAnalyzerTool::CodeAnalyzerTool(WalkOptions walk_options)
    : walk_options_(std::move(walk_options)) {
  check_grammars_once();
}

// An action outside the list, "analyze" or an unknown word alike, includes every section; "calls"
// includes the calls and nothing else. execute relies on this and does not reject unknown actions.
bool include_section(std::string_view action, std::string_view section) {
  static constexpr std::string_view kSingle[] = {"structure", "definitions", "calls", "imports",
                                                 "stats"};
  const bool single = std::find(std::begin(kSingle), std::end(kSingle), action) != std::end(kSingle);
  return !single || action == section;
}

std::string_view CodeAnalyzerTool::name() const { return "code_analyzer"; }

std::string_view CodeAnalyzerTool::description() const { return kDescription; }

// The schema shown to callers. execute checks the arguments again itself, and a new single-section
// action has to be added both to the enum here and to the list in include_section.
json CodeAnalyzerTool::parameters() const {
  auto typed = [](const char* type, const char* description) {
    return json{{"type", type}, {"description", description}};
  };
  json properties = {
      {"action",
       {{"type", "string"},
        {"description", "Analysis action to perform"},
        {"enum", {"analyze", "structure", "definitions", "calls", "imports", "stats"}}}},
      {"path", typed("string", "Path to analyze")},
      {"languages",
       {{"type", "array"},
        {"items", {{"type", "string"}}},
        {"description", "Filter by languages (e.g., ['rust', 'typescript'])"}}},
      {"incremental", typed("boolean", "Enable incremental analysis using cache")},
      {"cache_dir", typed("string", "Cache directory for incremental analysis")},
      {"max_files", typed("integer", "Maximum number of files to include")},
      {"max_functions", typed("integer", "Maximum number of functions")},
      {"max_classes", typed("integer", "Maximum number of classes")},
      {"max_calls", typed("integer", "Maximum number of call edges")},
      {"max_imports", typed("integer", "Maximum number of import edges")},
  };
  return json{{"type", "object"}, {"properties", properties}, {"required", {"action", "path"}}};
}

tools::ToolResult CodeAnalyzerTool::execute(json args, base::CancelToken token) const {
  const json none = json::object();
  // Arguments that are not an object count as an empty one, so they end in "action is required".
  // `a` may refer to `none`, which therefore has to live as long as `a` does.
  const json& a = args.is_object() ? args : none;
  const auto action_it = a.find("action");
  if (action_it == a.end() || !action_it->is_string()) {
    return std::unexpected(ToolFailure("action is required"));
  }
  const auto path_it = a.find("path");
  if (path_it == a.end() || !path_it->is_string()) {
    return std::unexpected(ToolFailure("path is required"));
  }
  // Checked on the raw text, before a filesystem path is made of it and the disk is touched.
  VORL_TRY(tools::check_path_text("path", path_it->get_ref<const std::string&>()));
  if (const auto cache = a.find("cache_dir"); cache != a.end() && cache->is_string()) {
    VORL_TRY(tools::check_path_text("cache_dir", cache->get_ref<const std::string&>()));
  }
  const std::string action = action_it->get<std::string>();
  const std::vector<std::string> languages = language_filter(a);
  const auto incremental_it = a.find("incremental");
  // Anything but a JSON true counts as false. The value is just passed on to the result's meta and
  // does not change the analysis.
  const bool incremental = incremental_it != a.end() && incremental_it->is_boolean() &&
                           incremental_it->get<bool>();
  // "cache_dir" is accepted and has no effect: nothing is cached.
  const Limits limits{limit(a, "max_files", 100), limit(a, "max_functions", 200),
                      limit(a, "max_classes", 100), limit(a, "max_calls", 500),
                      limit(a, "max_imports", 500)};

  std::filesystem::path resolved(path_it->get<std::string>());
  if (!resolved.is_absolute()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(current_dir_error(ec));
    // The join does not normalise: "../lib" under /work/src becomes /work/src/../lib, and that is
    // the path walked and put in the meta.
    resolved = cwd / resolved;
  }
  std::error_code ec;
  (void)std::filesystem::status(resolved, ec);
  // Any failure to get the status is reported as a missing path, including a parent folder that
  // may not be searched.
  if (ec || !std::filesystem::exists(resolved, ec)) {
    return std::unexpected(
        ToolFailure(fmt::format("Path does not exist: {}", path_text(resolved))));
  }
  base::log::get("vorl_ai_core::code_analyzer")
      ->debug("code_analyzer {} on {}", action, path_text(resolved));

  auto files = walk_project(resolved, languages, token, walk_options_);
  if (!files) {
    // A cancelled walk gets the same message as a cancelled analysis below, so callers see one
    // text whichever stage was stopped.
    if (files.error().cancelled) return std::unexpected(ToolFailure("Analysis cancelled"));
    return std::unexpected(detect_files_error(files.error()));
  }
  AnalysisResult result;
  // Collects each language once. The set has no fixed order, so neither has the language list in
  // the meta.
  std::unordered_set<std::string> language_set;
  std::uint64_t lines_of_code = 0;
  for (const SourceFile& f : *files) {
    language_set.insert(f.language);
    // Counts the lines of all walked files, including those that analyze_files gives no entry.
    lines_of_code += f.lines;
  }
  auto map = analyze_files(*files, token);
  if (!map) return std::unexpected(ToolFailure("Analysis cancelled"));

  DefinitionsSection all;
  std::vector<CallEdge> calls;
  std::vector<ImportEdge> imports;
  // Joins the lists in the map's order. The limits later keep the front, so this order decides
  // what survives: with a limit of 200, a first file of 150 functions stays whole and a second of
  // 100 keeps 50.
  for (auto& [file, analysis] : *map) {
    std::ranges::move(analysis.functions, std::back_inserter(all.functions));
    std::ranges::move(analysis.classes, std::back_inserter(all.classes));
    std::ranges::move(analysis.calls, std::back_inserter(calls));
    std::ranges::move(analysis.imports, std::back_inserter(imports));
  }
  // The totals are taken before the lists are moved and cut below, so meta and stats report what
  // was found, not what is shown.
  const std::uint64_t total_files = files->size();
  const std::uint64_t total_functions = all.functions.size();
  const std::uint64_t total_classes = all.classes.size();
  auto [infos, directories] = collect_directories(*files);

  // Has to come before the sections, which move `calls` and `imports` away. It does not look at
  // the action, so a flag may be set for a section that is left out.
  result.truncated = truncation(limits, total_files, total_functions, total_classes, calls.size(),
                                imports.size());
  if (include_section(action, "structure")) {
    // The file limit cuts the file entries alone; the directories go in whole.
    result.structure = StructureSection{first(std::move(infos), limits.files), std::move(directories)};
  }
  if (include_section(action, "definitions")) {
    result.definitions = DefinitionsSection{first(std::move(all.functions), limits.functions),
                                            first(std::move(all.classes), limits.classes)};
  }
  if (include_section(action, "calls")) result.calls = CallsSection{first(std::move(calls), limits.calls)};
  if (include_section(action, "imports")) {
    result.imports = ImportsSection{first(std::move(imports), limits.imports)};
  }
  // Filled for every action, unlike the sections around it.
  result.meta = AnalysisMeta{path_text(resolved),
                             std::vector<std::string>(language_set.begin(), language_set.end()),
                             total_files, total_functions, total_classes, incremental};
  if (include_section(action, "stats")) {
    result.stats = AnalysisStats{total_files, total_functions, total_classes, lines_of_code};
  }
  return tools::ToolOutput::text(write_result_document(result));
}

}  // namespace vorl::core::code_analyzer
