// Syntax-tree extractor for Go: functions and methods, struct and interface
// types, calls between the file's functions, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::vector<std::string>> parameters(TSNode fn, std::string_view source) {
  std::vector<std::string> out;
  const TSNode list = field_child(fn, "parameters");
  for (const TSNode& decl : children(list)) {
    if (!is_kind(decl, "parameter_declaration")) continue;
    const uint32_t count = ts_node_child_count(decl);
    for (uint32_t i = 0; i < count; ++i) {
      const char* field = ts_node_field_name_for_child(decl, i);
      if (field == nullptr || std::strcmp(field, "name") != 0) continue;
      if (auto name = node_text(ts_node_child(decl, i), source)) out.emplace_back(*name);
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The type specs of a type declaration, also inside a parenthesised group.
// Aliases (type A = B) name an existing type rather than declare one and are
// not counted.
void collect_type_specs(TSNode node, std::vector<TSNode>& out) {
  for (const TSNode& child : children(node)) {
    if (is_kind(child, "type_spec")) {
      out.push_back(child);
    } else if (is_kind(child, "type_spec_list")) {
      collect_type_specs(child, out);
    }
  }
}

// Quoted paths of an import declaration: one per imported package, grouped or not.
void collect_import_paths(TSNode node, std::string_view source,
                          std::vector<std::string_view>& out) {
  for (const TSNode& child : children(node)) {
    if (is_kind(child, "import_spec")) {
      if (auto path = field_text(child, "path", source)) out.push_back(*path);
    } else if (is_kind(child, "import_spec_list")) {
      collect_import_paths(child, source, out);
    }
  }
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return text;
}

class GoExtractor final : public TreeSitterExtractor {
 public:
  GoExtractor() : TreeSitterExtractor("go", tree_sitter_go()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_any_kind(node, {"function_declaration", "method_declaration"})) {
        return Visit::Descend;
      }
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
      if (!is_kind(node, "type_declaration")) return Visit::Descend;
      std::vector<TSNode> specs;
      collect_type_specs(node, specs);
      for (const TSNode& spec : specs) {
        const TSNode type = field_child(spec, "type");
        if (ts_node_is_null(type) || !is_any_kind(type, {"struct_type", "interface_type"})) {
          continue;
        }
        if (auto name = field_text(spec, "name", source)) {
          out.push_back(ClassDef{std::string(*name), std::string(file), node_line(node), {}});
        }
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
        edges.add(enclosing_name(ancestors, {"function_declaration", "method_declaration"}, source),
                  *name);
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
      std::vector<std::string_view> paths;
      collect_import_paths(node, source, paths);
      for (std::string_view quoted : paths) {
        const std::string_view path = strip_quotes(quoted);
        out.push_back(
            ImportEdge{std::string(file), std::string(path), std::string(after_last(path, "/"))});
      }
      return Visit::Skip;
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_go_syntax_tree_extractor() {
  return std::make_unique<GoExtractor>();
}

}  // namespace vorl::core::code_analyzer
