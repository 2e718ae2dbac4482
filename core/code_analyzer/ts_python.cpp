// Syntax-tree extractor for Python: functions and methods, classes with their
// direct methods, calls between the file's functions, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

const NodeTable& python_table() {
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_python();
    return NodeTable{.language_name = "python",
                     .language = g,
                     .functions = Kinds(g, {"function_definition"}),
                     .classes = Kinds(g, {"class_definition"}),
                     .calls = Kinds(g, {"call"}),
                     .callers = Kinds(g, {"function_definition"}),
                     .imports = Kinds(g, {"import_statement", "import_from_statement"}),
                     .descend_into_imports = true};
  }();
  return table;
}

// Splits at commas outside brackets; a quoted default is not special.
std::vector<std::string_view> split_outside_brackets(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

class PythonExtractor final : public TableExtractor {
 public:
  PythonExtractor() : TableExtractor(python_table()) {}

 protected:
  // The parameter list's text cut at top-level commas, each piece without
  // its annotation.
  std::optional<std::vector<std::string>> parameters(TSNode def,
                                                     std::string_view source) const override {
    std::vector<std::string> out;
    auto text = field_text(def, "parameters", source);
    if (!text) return std::nullopt;
    std::string_view inner = *text;
    if (!inner.empty() && inner.front() == '(') inner.remove_prefix(1);
    if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    for (std::string_view piece : split_outside_brackets(inner)) {
      piece = trim_space(piece);
      if (piece.empty()) continue;
      const std::string_view name = trim_space(piece.substr(0, piece.find(':')));
      if (!name.empty()) out.emplace_back(name);
    }
    return present_if_any(std::move(out));
  }

  // Only definitions that stand directly in the class body.
  std::optional<std::vector<std::string>> members(TSNode cls,
                                                  std::string_view source) const override {
    return member_names(cls, "block", {"function_definition"}, source);
  }

  // The whole callee text, dots and all: only a plain name can be known.
  std::optional<std::string_view> callee_name(TSNode call,
                                              std::string_view source) const override {
    return field_text(call, "function", source);
  }

  // The first imported item of an import, or the module of a from-import.
  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    std::optional<std::string_view> target;
    if (is_kind(node, "import_from_statement")) {
      target = field_text(node, "module_name", source);
    } else if (ts_node_child_count(node) > 1) {
      target = node_text(ts_node_child(node, 1), source);
    }
    if (target) {
      out.push_back(ImportEdge{std::string(file), std::string(*target),
                               std::string(after_last(*target, "."))});
    }
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_python_syntax_tree_extractor() {
  return std::make_unique<PythonExtractor>();
}

}  // namespace vorl::core::code_analyzer
