// Syntax-tree extractor for JavaScript: function declarations and methods,
// classes with their methods, calls between the file's functions, imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/js_imports.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Lists JavaScript functions, classes, calls and imports by giving the shared walks a table of
// node kinds and a few overrides. The function walk continues inside matched functions, so nested
// ones are listed too, and a call belongs to its nearest enclosing declaration or method. The
// callee rule is the inherited one: a plain identifier counts, a call through an object does not.
const NodeTable& javascript_table() {
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_javascript();
    return NodeTable{.language_name = "javascript",
                     .language = g,
                     .functions = Kinds(g, {"function_declaration", "method_definition"}),
                     .descend_into_functions = true,
                     .classes = Kinds(g, {"class_declaration"}),
                     .calls = Kinds(g, {"call_expression"}),
                     .callers = Kinds(g, {"method_definition", "function_declaration"}),
                     .imports = Kinds(g, {kJsImportStatement, kJsImportClause}),
                     .descend_into_imports = true};
  }();
  return table;
}

class JavaScriptExtractor final : public TableExtractor {
 public:
  JavaScriptExtractor() : TableExtractor(javascript_table()) {}

 protected:
  // Plain names, the part before a default value, and rest names with their
  // dots; a destructuring pattern without default is left out.
  std::optional<std::vector<std::string>> parameters(TSNode fn,
                                                     std::string_view source) const override {
    std::vector<std::string> out;
    // For `(a, b = 2, ...more)` the result is a, b and ...more; commas and parentheses match no
    // branch and leave text empty.
    for (const TSNode& param : children(field_child(fn, "parameters"))) {
      std::optional<std::string_view> text;
      if (is_kind(param, "identifier")) {
        text = node_text(param, source);
      } else if (is_kind(param, "assignment_pattern") && ts_node_child_count(param) > 0) {
        // Child 0 is the left side of the default, so `{x} = {}` is listed as `{x}`.
        text = node_text(ts_node_child(param, 0), source);
      } else if (is_kind(param, "rest_pattern") && ts_node_child_count(param) > 1) {
        // Child 0 is the `...` token and child 1 the name, so the dots are put back by hand.
        if (auto name = node_text(ts_node_child(param, 1), source)) {
          out.push_back("..." + std::string(*name));
        }
        continue;
      }
      if (text) out.emplace_back(*text);
    }
    return present_if_any(std::move(out));
  }

  std::optional<std::vector<std::string>> members(TSNode cls,
                                                  std::string_view source) const override {
    // Looks at direct children of the class body, so fields and functions nested in methods are
    // not members.
    return member_names(cls, "class_body", {"method_definition"}, source);
  }

  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    add_js_imports(node, source, file, out);
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_javascript_syntax_tree_extractor() {
  return std::make_unique<JavaScriptExtractor>();
}

}  // namespace vorl::core::code_analyzer
