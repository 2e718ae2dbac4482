// Per-file analysis of the walked files.
#include "core/code_analyzer/analyze_files.hpp"

#include <optional>
#include <string>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

FileAnalysis run_extractor(const SyntaxTreeExtractor& extractor, std::string_view source,
                           std::string_view file) {
  FileAnalysis out;
  const SyntaxTree tree = extractor.parse(source);
  if (!tree) return out;
  out.functions = extractor.functions(tree, source, file);
  out.classes = extractor.classes(tree, source, file);
  out.calls = extractor.calls(tree, source, file, out.functions);
  out.imports = extractor.imports(tree, source, file);
  return out;
}

FileAnalysis run_extractor(const PatternExtractor& extractor, std::string_view source,
                           std::string_view file) {
  FileAnalysis out;
  out.functions = extractor.functions(source, file);
  out.classes = extractor.classes(source, file);
  out.calls = extractor.calls(source, file, out.functions);
  out.imports = extractor.imports(source, file);
  return out;
}

std::optional<FileAnalysis> analyze_text(std::string_view language, std::string_view source,
                                         std::string_view file) {
  if (const auto tree_extractor = syntax_tree_extractor_for(language)) {
    return run_extractor(*tree_extractor, source, file);
  }
  if (const auto pattern_extractor = pattern_extractor_for(language)) {
    return run_extractor(*pattern_extractor, source, file);
  }
  return std::nullopt;
}

std::expected<AnalysisMap, Cancelled> analyze_files(const std::vector<SourceFile>& files,
                                                    const base::CancelToken& token) {
  AnalysisMap map;
  for (const SourceFile& f : files) {
    if (token.is_cancelled()) return std::unexpected(Cancelled{});
    const auto source = read_text(f.path);
    if (!source) continue;
    const std::string file = path_text(f.relative_path);
    if (auto analysis = analyze_text(f.language, *source, file)) {
      map.insert_or_assign(file, std::move(*analysis));
    }
  }
  return map;
}

}  // namespace vorl::core::code_analyzer
