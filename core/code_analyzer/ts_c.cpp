// Syntax-tree extractor for C (also used for C++ files, which the C grammar
// reads as far as it can): functions, calls between them and includes.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// No classes: the grammar has no node that the class rule selects.
const NodeTable& c_table() {
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_c();
    return NodeTable{.language_name = "c",
                     .language = g,
                     .functions = Kinds(g, {"function_definition"}),
                     .calls = Kinds(g, {"call_expression"}),
                     .callers = Kinds(g, {"function_definition"}),
                     .imports = Kinds(g, {"preproc_include"})};
  }();
  return table;
}

class CExtractor final : public TableExtractor {
 public:
  CExtractor() : TableExtractor(c_table()) {}

 protected:
  // The declarator's own declarator when it has one (int add(...) -> add),
  // else the declarator itself (char *dup(...) keeps its whole function
  // declarator).
  std::optional<std::string_view> definition_name(TSNode def,
                                                  std::string_view source) const override {
    const TSNode declarator = field_child(def, "declarator");
    if (ts_node_is_null(declarator)) return std::nullopt;
    const TSNode inner = field_child(declarator, "declarator");
    return node_text(ts_node_is_null(inner) ? declarator : inner, source);
  }

  // The last child of each parameter declaration: its declarator, or the
  // type when the parameter is written as a type alone.
  std::optional<std::vector<std::string>> parameters(TSNode def,
                                                     std::string_view source) const override {
    std::vector<std::string> out;
    const TSNode list = field_child(field_child(def, "declarator"), "parameters");
    for (const TSNode& param : children(list)) {
      if (!is_kind(param, "parameter_declaration")) continue;
      const uint32_t count = ts_node_child_count(param);
      if (count == 0) continue;
      if (auto text = node_text(ts_node_child(param, count - 1), source)) out.emplace_back(*text);
    }
    return present_if_any(std::move(out));
  }

  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    if (auto path = field_text(node, "path", source)) {
      std::string target(strip_ends(*path, "\"", "<>"));
      out.push_back(ImportEdge{std::string(file), target, target});
    }
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_c_syntax_tree_extractor() {
  return std::make_unique<CExtractor>();
}

}  // namespace vorl::core::code_analyzer
