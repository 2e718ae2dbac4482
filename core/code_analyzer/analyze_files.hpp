// Per-file analysis: reads each walked file, picks an extractor for its
// language (syntax tree first, patterns as the fallback tier) and keys the
// four lists by the file's relative path text.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/records.hpp"

namespace vorl::core::code_analyzer {

// The four operations of one extractor over one text, in interface order;
// `calls` gets exactly what `functions` returned.
[[nodiscard]] FileAnalysis run_extractor(const SyntaxTreeExtractor& extractor,
                                         std::string_view source, std::string_view file);
[[nodiscard]] FileAnalysis run_extractor(const PatternExtractor& extractor,
                                         std::string_view source, std::string_view file);

// The syntax-tree extractor for `language`, else its pattern extractor;
// nothing when the language has neither.
[[nodiscard]] std::optional<FileAnalysis> analyze_text(std::string_view language,
                                                       std::string_view source,
                                                       std::string_view file);

struct Cancelled {};

// The threads that parse files at once: the cores, at most 8.
[[nodiscard]] std::size_t analysis_threads();

// Files that cannot be read, are not UTF-8 or have no extractor get no entry.
// The files are parsed on `threads` threads (each with its own parsers), and
// the map is filled in the files' order whatever the number, so it comes out
// the same as with one. The token is looked at between files; a cancelled
// token ends the analysis.
[[nodiscard]] std::expected<AnalysisMap, Cancelled> analyze_files(
    const std::vector<SourceFile>& files, const base::CancelToken& token,
    std::size_t threads = analysis_threads());

}  // namespace vorl::core::code_analyzer
