// Syntax-tree extractor for JavaScript: function declarations and methods,
// classes with their methods, calls between the file's functions, imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/js_imports.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::vector<std::string>> parameters(TSNode fn, std::string_view source) {
  std::vector<std::string> out;
  for (const TSNode& param : children(field_child(fn, "parameters"))) {
    std::optional<std::string_view> text;
    if (is_kind(param, "identifier")) {
      text = node_text(param, source);
    } else if (is_kind(param, "assignment_pattern") && ts_node_child_count(param) > 0) {
      text = node_text(ts_node_child(param, 0), source);
    } else if (is_kind(param, "rest_pattern") && ts_node_child_count(param) > 1) {
      if (auto name = node_text(ts_node_child(param, 1), source)) {
        out.push_back("..." + std::string(*name));
      }
      continue;
    }
    if (text) out.emplace_back(*text);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> method_names(TSNode cls, std::string_view source) {
  std::vector<std::string> names;
  for (const TSNode& body : children(cls)) {
    if (!is_kind(body, "class_body")) continue;
    for (const TSNode& member : children(body)) {
      if (!is_kind(member, "method_definition")) continue;
      if (auto name = field_text(member, "name", source)) names.emplace_back(*name);
    }
  }
  if (names.empty()) return std::nullopt;
  return names;
}

class JavaScriptExtractor final : public TreeSitterExtractor {
 public:
  JavaScriptExtractor() : TreeSitterExtractor("javascript", tree_sitter_javascript()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (is_any_kind(node, {"function_declaration", "method_definition"})) {
        if (auto name = field_text(node, "name", source)) {
          out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                    parameters(node, source)});
        }
      }
      return Visit::Descend;
    });
    return out;
  }

  std::vector<ClassDef> classes(const TSTree& tree, std::string_view source,
                                std::string_view file) const override {
    std::vector<ClassDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "class_declaration")) return Visit::Descend;
      if (auto name = field_text(node, "name", source)) {
        out.push_back(ClassDef{std::string(*name), std::string(file), node_line(node),
                               method_names(node, source)});
      }
      return Visit::Skip;
    });
    return out;
  }

  std::vector<CallEdge> calls(const TSTree& tree, std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    CallEdgeCollector edges(functions, file);
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      if (!is_kind(node, "call_expression")) return Visit::Descend;
      const TSNode callee = field_child(node, "function");
      if (ts_node_is_null(callee) || !is_kind(callee, "identifier")) return Visit::Descend;
      const auto name = node_text(callee, source);
      if (name && edges.is_known(*name)) {
        edges.add(enclosing_name(ancestors, {"method_definition", "function_declaration"}, source),
                  *name);
      }
      return Visit::Descend;
    });
    return edges.take();
  }

  std::vector<ImportEdge> imports(const TSTree& tree, std::string_view source,
                                  std::string_view file) const override {
    return js_imports(tree, source, file);
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_javascript_syntax_tree_extractor() {
  return std::make_unique<JavaScriptExtractor>();
}

}  // namespace vorl::core::code_analyzer
