// Syntax-tree extractor for Java: methods, classes, interfaces and enums,
// calls between the file's methods, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::vector<std::string>> parameters(TSNode method, std::string_view source) {
  std::vector<std::string> out;
  for (const TSNode& param : children(field_child(method, "parameters"))) {
    if (!is_kind(param, "formal_parameter")) continue;
    if (auto name = field_text(param, "name", source)) out.emplace_back(*name);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

class JavaExtractor final : public TreeSitterExtractor {
 public:
  JavaExtractor() : TreeSitterExtractor("java", tree_sitter_java()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "method_declaration")) return Visit::Descend;
      if (auto name = field_text(node, "name", source)) {
        out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                  parameters(node, source)});
      }
      return Visit::Skip;
    });
    return out;
  }

  std::vector<ClassDef> classes(const TSTree& tree, std::string_view source,
                                std::string_view file) const override {
    std::vector<ClassDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (is_any_kind(node, {"class_declaration", "interface_declaration", "enum_declaration"})) {
        if (auto name = field_text(node, "name", source)) {
          out.push_back(ClassDef{std::string(*name), std::string(file), node_line(node), {}});
        }
      }
      return Visit::Descend;
    });
    return out;
  }

  std::vector<CallEdge> calls(const TSTree& tree, std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    CallEdgeCollector edges(functions, file);
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      if (!is_kind(node, "method_invocation")) return Visit::Descend;
      const auto callee = field_text(node, "name", source);
      if (callee && edges.is_known(*callee)) {
        edges.add(enclosing_name(ancestors, {"method_declaration"}, source), *callee);
      }
      return Visit::Descend;
    });
    return edges.take();
  }

  std::vector<ImportEdge> imports(const TSTree& tree, std::string_view source,
                                  std::string_view file) const override {
    std::vector<ImportEdge> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "import_declaration")) return Visit::Descend;
      for (const TSNode& child : children(node)) {
        if (!is_kind(child, "scoped_identifier")) continue;
        if (auto target = node_text(child, source)) {
          out.push_back(ImportEdge{std::string(file), std::string(*target),
                                   std::string(after_last(*target, "."))});
        }
        break;
      }
      return Visit::Skip;
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_java_syntax_tree_extractor() {
  return std::make_unique<JavaExtractor>();
}

}  // namespace vorl::core::code_analyzer
