// Syntax-tree extractor for Java: methods, classes, interfaces and enums,
// calls between the file's methods, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Drives the shared walks for Java with a table of node kinds, overriding just the parameter,
// callee and import steps. Calls are matched by bare method name, so a call on another object
// still counts when this file has a method of that name. The class walk goes on below a match, so
// nested types get their own records. The function walk stops at a matched method, yet a method
// nested inside one can still be named as a caller.
const NodeTable& java_table() {
  // Static because the base class keeps a reference to the table, which must outlive the
  // extractors.
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_java();
    return NodeTable{
        .language_name = "java",
        .language = g,
        .functions = Kinds(g, {"method_declaration"}),
        .classes = Kinds(g, {"class_declaration", "interface_declaration", "enum_declaration"}),
        .descend_into_classes = true,
        .calls = Kinds(g, {"method_invocation"}),
        .callers = Kinds(g, {"method_declaration"}),
        .imports = Kinds(g, {"import_declaration"})};
  }();
  return table;
}

class JavaExtractor final : public TableExtractor {
 public:
  JavaExtractor() : TableExtractor(java_table()) {}

 protected:
  std::optional<std::vector<std::string>> parameters(TSNode method,
                                                     std::string_view source) const override {
    return child_field_texts(field_child(method, "parameters"), {"formal_parameter"}, "name",
                             source);
  }

  // The method name alone; the object or class before the dot plays no part.
  std::optional<std::string_view> callee_name(TSNode call,
                                              std::string_view source) const override {
    return field_text(call, "name", source);
  }

  // The first dotted name of the declaration.
  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    for (const TSNode& child : children(node)) {
      // A wildcard's asterisk is a separate child, so `import java.util.*` gives target java.util
      // and symbol util. A one-word import has no scoped identifier and gives no edge.
      if (!is_kind(child, "scoped_identifier")) continue;
      if (auto target = node_text(child, source)) {
        out.push_back(ImportEdge{std::string(file), std::string(*target),
                                 std::string(after_last(*target, "."))});
      }
      return;
    }
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_java_syntax_tree_extractor() {
  return std::make_unique<JavaExtractor>();
}

}  // namespace vorl::core::code_analyzer
