// The two forms of language extractor (syntax tree and pattern) and the
// lookups from a language name to a fresh extractor of either tier.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/code_analyzer/records.hpp"
#include "core/code_analyzer/syntax_tree.hpp"

namespace vorl::core::code_analyzer {

// Parses one file's text into a tree that its four operations then read.
// Stateless; no operation fails (at worst a list comes back empty).
class SyntaxTreeExtractor {
 public:
  virtual ~SyntaxTreeExtractor() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  [[nodiscard]] virtual SyntaxTree parse(std::string_view source) const = 0;
  [[nodiscard]] virtual std::vector<FunctionDef> functions(const SyntaxTree& tree,
                                                           std::string_view source,
                                                           std::string_view file) const = 0;
  [[nodiscard]] virtual std::vector<ClassDef> classes(const SyntaxTree& tree, std::string_view source,
                                                      std::string_view file) const = 0;
  [[nodiscard]] virtual std::vector<CallEdge> calls(
      const SyntaxTree& tree, std::string_view source, std::string_view file,
      const std::vector<FunctionDef>& functions) const = 0;
  [[nodiscard]] virtual std::vector<ImportEdge> imports(const SyntaxTree& tree,
                                                        std::string_view source,
                                                        std::string_view file) const = 0;
};

// Scans one file's text with regular expressions. Stateless; no operation fails.
class PatternExtractor {
 public:
  virtual ~PatternExtractor() = default;
  [[nodiscard]] virtual std::vector<FunctionDef> functions(std::string_view source,
                                                           std::string_view file) const = 0;
  [[nodiscard]] virtual std::vector<ClassDef> classes(std::string_view source,
                                                      std::string_view file) const = 0;
  [[nodiscard]] virtual std::vector<CallEdge> calls(
      std::string_view source, std::string_view file,
      const std::vector<FunctionDef>& functions) const = 0;
  [[nodiscard]] virtual std::vector<ImportEdge> imports(std::string_view source,
                                                        std::string_view file) const = 0;
  [[nodiscard]] virtual std::string_view name() const = 0;
};

// Both lookups lower-case the name (full Unicode) first; "cpp" maps to the C
// extractors and "typescript" to the JavaScript pattern extractor.
[[nodiscard]] std::unique_ptr<SyntaxTreeExtractor> syntax_tree_extractor_for(
    std::string_view language);
[[nodiscard]] std::unique_ptr<PatternExtractor> pattern_extractor_for(std::string_view language);

// Factories, one per extractor file.
std::unique_ptr<SyntaxTreeExtractor> make_c_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_go_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_java_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_javascript_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_python_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_rust_syntax_tree_extractor();
std::unique_ptr<SyntaxTreeExtractor> make_typescript_syntax_tree_extractor();

std::unique_ptr<PatternExtractor> make_c_pattern_extractor();
std::unique_ptr<PatternExtractor> make_go_pattern_extractor();
std::unique_ptr<PatternExtractor> make_java_pattern_extractor();
std::unique_ptr<PatternExtractor> make_javascript_pattern_extractor();
std::unique_ptr<PatternExtractor> make_python_pattern_extractor();
std::unique_ptr<PatternExtractor> make_rust_pattern_extractor();

}  // namespace vorl::core::code_analyzer
