// Syntax-tree extractor for C (also used for C++ files, which the C grammar
// reads as far as it can): functions, calls between them and includes.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// The declarator's own declarator when it has one (int add(...) -> add), else
// the declarator itself (char *dup(...) keeps its whole function declarator).
std::optional<std::string_view> definition_name(TSNode def, std::string_view source) {
  const TSNode declarator = field_child(def, "declarator");
  if (ts_node_is_null(declarator)) return std::nullopt;
  const TSNode inner = field_child(declarator, "declarator");
  return node_text(ts_node_is_null(inner) ? declarator : inner, source);
}

std::vector<std::string> parameters(TSNode def, std::string_view source) {
  std::vector<std::string> out;
  const TSNode list = field_child(field_child(def, "declarator"), "parameters");
  if (ts_node_is_null(list)) return out;
  for (const TSNode& param : children(list)) {
    if (!is_kind(param, "parameter_declaration")) continue;
    const uint32_t count = ts_node_child_count(param);
    if (count == 0) continue;
    if (auto text = node_text(ts_node_child(param, count - 1), source)) out.emplace_back(*text);
  }
  return out;
}

std::string strip_include_delimiters(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  while (!text.empty() && (text.front() == '<' || text.front() == '>')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '<' || text.back() == '>')) text.remove_suffix(1);
  return std::string(text);
}

class CExtractor final : public TreeSitterExtractor {
 public:
  CExtractor() : TreeSitterExtractor("c", tree_sitter_c()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "function_definition")) return Visit::Descend;
      if (auto name = definition_name(node, source)) {
        auto params = parameters(node, source);
        out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                  params.empty() ? std::nullopt
                                                 : std::optional(std::move(params))});
      }
      return Visit::Skip;
    });
    return out;
  }

  std::vector<ClassDef> classes(const TSTree&, std::string_view, std::string_view) const override {
    return {};
  }

  std::vector<CallEdge> calls(const TSTree& tree, std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    CallEdgeCollector edges(functions, file);
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      if (!is_kind(node, "call_expression")) return Visit::Descend;
      const TSNode callee = field_child(node, "function");
      if (ts_node_is_null(callee) || !is_kind(callee, "identifier")) return Visit::Descend;
      const auto name = node_text(callee, source);
      if (!name || !edges.is_known(*name)) return Visit::Descend;
      const TSNode def = nearest_ancestor(ancestors, {"function_definition"});
      const auto caller =
          ts_node_is_null(def) ? std::nullopt : definition_name(def, source);
      edges.add(caller, *name);
      return Visit::Descend;
    });
    return edges.take();
  }

  std::vector<ImportEdge> imports(const TSTree& tree, std::string_view source,
                                  std::string_view file) const override {
    std::vector<ImportEdge> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "preproc_include")) return Visit::Descend;
      if (auto path = field_text(node, "path", source)) {
        std::string target = strip_include_delimiters(*path);
        out.push_back(ImportEdge{std::string(file), target, target});
      }
      return Visit::Skip;
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_c_syntax_tree_extractor() {
  return std::make_unique<CExtractor>();
}

}  // namespace vorl::core::code_analyzer
