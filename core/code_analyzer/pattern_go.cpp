// Pattern extractor for Go text: functions, struct and interface types,
// calls and single quoted imports.
#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

class GoPatterns final : public PatternExtractor {
 public:
  std::vector<FunctionDef> functions(std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kGoFunction), source)) {
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m),
                                pattern_params(m[2], ParameterRule::Go)});
    }
    return out;
  }

  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out;
    for (const auto pattern : {patterns::kGoStruct, patterns::kGoInterface}) {
      for (const auto& m : all_matches(compile_pattern(pattern), source)) {
        out.push_back(ClassDef{std::string(m[1]), std::string(file), match_line(source, m), {}});
      }
    }
    return out;
  }

  std::vector<CallEdge> calls(std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    return pattern_calls(source, file, functions, patterns::kCall, CallerRule::FirstAbove);
  }

  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kGoImport), source)) {
      const std::string_view path = m[1];
      if (path.empty()) continue;
      const auto slash = path.rfind('/');
      const std::string_view symbol =
          slash == std::string_view::npos ? path : path.substr(slash + 1);
      out.push_back(ImportEdge{std::string(file), std::string(path), std::string(symbol)});
    }
    return out;
  }

  std::string_view name() const override { return "go"; }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_go_pattern_extractor() {
  return std::make_unique<GoPatterns>();
}

}  // namespace vorl::core::code_analyzer
