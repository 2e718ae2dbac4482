// Pattern extractor for Java text: method-like lines, classes, calls and
// single-type imports.
#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

class JavaPatterns final : public PatternExtractor {
 public:
  std::vector<FunctionDef> functions(std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kJavaFunction), source)) {
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m),
                                pattern_params(m[2], ParameterRule::Java)});
    }
    return out;
  }

  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kJavaClass), source)) {
      out.push_back(ClassDef{std::string(m[1]), std::string(file), match_line(source, m), {}});
    }
    return out;
  }

  std::vector<CallEdge> calls(std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    return pattern_calls(source, file, functions, patterns::kCall, CallerRule::FirstAbove);
  }

  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kJavaImport), source)) {
      const std::string_view target = m[1];
      const auto dot = target.rfind('.');
      const std::string_view symbol =
          dot == std::string_view::npos ? target : target.substr(dot + 1);
      out.push_back(ImportEdge{std::string(file), std::string(target), std::string(symbol)});
    }
    return out;
  }

  std::string_view name() const override { return "java"; }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_java_pattern_extractor() {
  return std::make_unique<JavaPatterns>();
}

}  // namespace vorl::core::code_analyzer
