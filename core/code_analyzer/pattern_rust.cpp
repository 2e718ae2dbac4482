// Pattern extractor for Rust text: functions, structs and impl blocks, calls
// and use paths.
#include <fmt/format.h>

#include "core/code_analyzer/extractor.hpp"
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

class RustPatterns final : public PatternExtractor {
 public:
  std::vector<FunctionDef> functions(std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kRustFunction), source)) {
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), match_line(source, m),
                                pattern_params(m[2], ParameterRule::Rust)});
    }
    return out;
  }

  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kRustStruct), source)) {
      out.push_back(ClassDef{std::string(m[1]), std::string(file), match_line(source, m), {}});
    }
    for (const auto& m : all_matches(compile_pattern(patterns::kRustImpl), source)) {
      const std::uint64_t line = match_line(source, m);
      out.push_back(ClassDef{fmt::format("impl@{}", line), std::string(file), line, {}});
    }
    return out;
  }

  std::vector<CallEdge> calls(std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    return pattern_calls(source, file, functions, patterns::kCall, CallerRule::FirstAbove);
  }

  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    for (const auto& m : all_matches(compile_pattern(patterns::kRustUse), source)) {
      const std::string_view path = m[1];
      const auto sep = path.rfind("::");
      const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 2);
      out.push_back(ImportEdge{std::string(file), std::string(path), std::string(trim_space(last))});
    }
    return out;
  }

  std::string_view name() const override { return "rust"; }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_rust_pattern_extractor() {
  return std::make_unique<RustPatterns>();
}

}  // namespace vorl::core::code_analyzer
