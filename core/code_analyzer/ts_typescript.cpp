// Syntax-tree extractor for TypeScript: functions, overload signatures,
// methods and arrow functions bound to variables; classes, interfaces, enums
// and type aliases; calls between the file's functions; imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/js_imports.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Every walk descends into what it matched. An arrow function has no name
// of its own, so as a call's nearest enclosing definition it makes the call
// one outside any function.
const NodeTable& typescript_table() {
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_typescript();
    return NodeTable{
        .language_name = "typescript",
        .language = g,
        .functions = Kinds(g, {"function_declaration", "function_signature", "method_definition",
                               "arrow_function"}),
        .descend_into_functions = true,
        .classes = Kinds(g, {"class_declaration", "interface_declaration", "enum_declaration",
                             "type_alias_declaration"}),
        .descend_into_classes = true,
        .calls = Kinds(g, {"call_expression"}),
        .callers = Kinds(g, {"function_declaration", "function_signature", "method_definition",
                             "arrow_function", "variable_declarator"}),
        .imports = Kinds(g, {kJsImportStatement, kJsImportClause}),
        .descend_into_imports = true};
  }();
  return table;
}

class TypeScriptExtractor final : public TableExtractor {
 public:
  TypeScriptExtractor() : TableExtractor(typescript_table()) {}

 protected:
  // An arrow function is listed only under the variable it is bound to.
  std::optional<std::string_view> function_name(TSNode node, const Ancestry& ancestry,
                                                std::string_view source) const override {
    if (!is_kind(node, "arrow_function")) return definition_name(node, source);
    const TSNode parent = ancestry.parent();
    if (ts_node_is_null(parent) || !is_kind(parent, "variable_declarator")) return std::nullopt;
    return field_text(parent, "name", source);
  }

  std::optional<std::vector<std::string>> parameters(TSNode fn,
                                                     std::string_view source) const override {
    return child_field_texts(field_child(fn, "parameters"),
                             {"required_parameter", "optional_parameter"}, "pattern", source);
  }

  std::optional<std::vector<std::string>> members(TSNode decl,
                                                  std::string_view source) const override {
    if (is_kind(decl, "class_declaration")) {
      return member_names(decl, "class_body", {"method_definition", "public_field_definition"},
                          source);
    }
    if (is_kind(decl, "interface_declaration")) {
      return member_names(decl, "interface_body", {"property_signature"}, source);
    }
    return std::nullopt;
  }

  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    add_js_imports(node, source, file, out);
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_typescript_syntax_tree_extractor() {
  return std::make_unique<TypeScriptExtractor>();
}

}  // namespace vorl::core::code_analyzer
