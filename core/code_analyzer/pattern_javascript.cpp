// Pattern extractor for JavaScript and TypeScript text: declarations,
// variable-bound functions, classes with method-like lines, calls and
// import/require modules.
#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::vector<std::string>> methods_below(std::string_view rest) {
  std::vector<std::string> names;
  for (const auto& m : all_matches(compile_pattern(patterns::kJsMethod), rest)) {
    if (m[1] != "constructor") names.emplace_back(m[1]);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

void append_modules(std::string_view pattern, std::string_view source, std::string_view file,
                    std::vector<ImportEdge>& out) {
  for (const auto& m : all_matches(compile_pattern(pattern), source)) {
    const std::string_view module = m[1];
    const auto slash = module.rfind('/');
    const std::string_view symbol =
        slash == std::string_view::npos ? module : module.substr(slash + 1);
    out.push_back(ImportEdge{std::string(file), std::string(module), std::string(symbol)});
  }
}

class JavaScriptPatterns final : public PatternExtractor {
 public:
  std::vector<FunctionDef> functions(std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kJsDeclaration), source)) {
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m),
                                pattern_params(m[2], ParameterRule::Python)});
    }
    for (const auto pattern : {patterns::kJsArrow, patterns::kJsExpression}) {
      for (const auto& m : all_matches(compile_pattern(pattern), source)) {
        out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m), {}});
      }
    }
    return out;
  }

  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kJsClass), source)) {
      const std::string_view rest = source.substr(m.span(0)->end);
      out.push_back(
          ClassDef{std::string(m[1]), std::string(file), match_line(source, m), methods_below(rest)});
    }
    return out;
  }

  std::vector<CallEdge> calls(std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    return pattern_calls(source, file, functions, patterns::kJsCall, CallerRule::FirstAbove);
  }

  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    append_modules(patterns::kJsImport, source, file, out);
    append_modules(patterns::kJsRequire, source, file, out);
    return out;
  }

  std::string_view name() const override { return "javascript"; }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_javascript_pattern_extractor() {
  return std::make_unique<JavaScriptPatterns>();
}

}  // namespace vorl::core::code_analyzer
