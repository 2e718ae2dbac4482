// Pattern extractor for C (and C++) text: function-like lines, named
// structures, calls and includes.
#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

class CPatterns final : public PatternExtractor {
 public:
  std::vector<FunctionDef> functions(std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kCFunction), source)) {
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m),
                                pattern_params(m[2], ParameterRule::C, true)});
    }
    return out;
  }

  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kCStructure), source)) {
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
    for (const auto& m : all_matches(compile_pattern(patterns::kCInclude), source)) {
      out.push_back(ImportEdge{std::string(file), std::string(m[1]), std::string(m[1])});
    }
    return out;
  }

  std::string_view name() const override { return "c"; }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_c_pattern_extractor() {
  return std::make_unique<CPatterns>();
}

}  // namespace vorl::core::code_analyzer
