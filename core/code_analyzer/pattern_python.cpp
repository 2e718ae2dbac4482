// Pattern extractor for Python: definitions in column 0 (and decorated static
// or class methods), classes with methods found by indentation, calls taken
// to belong to the nearest function above them, and imports.
#include "core/code_analyzer/pattern_support.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Bytes of the white-space run after its last line feed (all of it without one).
std::size_t indentation_width(std::string_view rest) {
  const auto regex = compile_pattern(patterns::kPythonIndentation);
  if (!regex) return 0;
  const auto found = regex->find(rest);
  if (!found || !*found) return 0;
  const std::string_view run = (**found)[1];
  const auto feed = run.rfind('\n');
  return feed == std::string_view::npos ? run.size() : run.size() - feed - 1;
}

std::optional<std::vector<std::string>> python_methods_below(std::string_view rest) {
  std::string pattern = "(?m)^" + std::string(indentation_width(rest), ' ');
  pattern += patterns::kPythonMethodTail;
  std::vector<std::string> names;
  for (const auto& m : all_matches(pattern, rest)) names.emplace_back(m[2]);
  if (names.empty()) return std::nullopt;
  return names;
}

// Imports follow rules of their own.
const PatternTable& python_table() {
  static const PatternTable table{.language_name = "python",
                                  .functions = {{patterns::kPythonFunction}},
                                  .parameter_rule = ParameterRule::Python,
                                  .classes = {patterns::kPythonClass},
                                  .methods_below = python_methods_below,
                                  .caller_rule = CallerRule::NearestAbove};
  return table;
}

class PythonPatterns final : public TablePatternExtractor {
 public:
  PythonPatterns() : TablePatternExtractor(python_table()) {}

  // One edge per imported name; "from m import a" gives m.a.
  std::vector<ImportEdge> imports(std::string_view source, std::string_view file) const override {
    std::vector<ImportEdge> out;
    for (const auto& m : all_matches(patterns::kPythonImport, source)) {
      const std::string_view module = m[1];
      std::string_view names = m[2];
      for (;;) {
        const auto comma = names.find(',');
        std::string_view piece = trim_space(names.substr(0, comma));
        piece = trim_space(piece.substr(0, piece.find(" as ")));
        if (!piece.empty() && piece != "*") {
          std::string target = module.empty() ? std::string(piece)
                                              : std::string(module) + "." + std::string(piece);
          out.push_back(ImportEdge{std::string(file), std::move(target), std::string(piece)});
        }
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
      }
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<PatternExtractor> make_python_pattern_extractor() {
  return std::make_unique<PythonPatterns>();
}

}  // namespace vorl::core::code_analyzer
