// Pattern extractor for Rust text: functions, structs and impl blocks, calls
// and use paths.
#include <fmt/format.h>

#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

const PatternTable& rust_table() {
  static const PatternTable table{.language_name = "rust",
                                  .functions = {{patterns::kRustFunction}},
                                  .parameter_rule = ParameterRule::Rust,
                                  .classes = {patterns::kRustStruct}};
  return table;
}

class RustPatterns final : public TablePatternExtractor {
 public:
  RustPatterns() : TablePatternExtractor(rust_table()) {}

  // The structs, then one record per impl block, named after its line.
  std::vector<ClassDef> classes(std::string_view source, std::string_view file) const override {
    std::vector<ClassDef> out = TablePatternExtractor::classes(source, file);
    LineCounter lines(source);
    for (const auto& m : all_matches(patterns::kRustImpl, source)) {
      const std::uint64_t line = lines.line_of(m);
      out.push_back(ClassDef{fmt::format("impl@{}", line), std::string(file), line, {}});
    }
    return out;
  }

  // The path as matched; the symbol is what follows its last "::", trimmed.
  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    for (const auto& m : all_matches(patterns::kRustUse, source)) {
      const std::string_view path = m[1];
      out.push_back(ImportEdge{std::string(file), std::string(path),
                               std::string(trim_space(after_last(path, "::")))});
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_rust_pattern_extractor() {
  return std::make_unique<RustPatterns>();
}

}  // namespace vorl::core::code_analyzer
