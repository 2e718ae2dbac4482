// Syntax-tree extractor for TypeScript: functions, overload signatures,
// methods and arrow functions bound to variables; classes, interfaces, enums
// and type aliases; calls between the file's functions; imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/js_imports.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

std::optional<std::vector<std::string>> parameters(TSNode fn, std::string_view source) {
  std::vector<std::string> out;
  for (const TSNode& param : children(field_child(fn, "parameters"))) {
    if (!is_any_kind(param, {"required_parameter", "optional_parameter"})) continue;
    if (auto text = field_text(param, "pattern", source)) out.emplace_back(*text);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> member_names(TSNode decl, const char* body_kind,
                                                     std::initializer_list<const char*> kinds,
                                                     std::string_view source) {
  std::vector<std::string> names;
  for (const TSNode& body : children(decl)) {
    if (!is_kind(body, body_kind)) continue;
    for (const TSNode& member : children(body)) {
      if (!is_any_kind(member, kinds)) continue;
      if (auto name = field_text(member, "name", source)) names.emplace_back(*name);
    }
  }
  if (names.empty()) return std::nullopt;
  return names;
}

class TypeScriptExtractor final : public TreeSitterExtractor {
 public:
  TypeScriptExtractor() : TreeSitterExtractor("typescript", tree_sitter_typescript()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      std::optional<std::string_view> name;
      if (is_any_kind(node, {"function_declaration", "function_signature", "method_definition"})) {
        name = field_text(node, "name", source);
      } else if (is_kind(node, "arrow_function") && !ancestors.empty() &&
                 is_kind(ancestors.back(), "variable_declarator")) {
        name = field_text(ancestors.back(), "name", source);
      }
      if (name) {
        out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                  parameters(node, source)});
      }
      return Visit::Descend;
    });
    return out;
  }

  std::vector<ClassDef> classes(const TSTree& tree, std::string_view source,
                                std::string_view file) const override {
    std::vector<ClassDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      std::optional<std::vector<std::string>> members;
      if (is_kind(node, "class_declaration")) {
        members = member_names(node, "class_body",
                               {"method_definition", "public_field_definition"}, source);
      } else if (is_kind(node, "interface_declaration")) {
        members = member_names(node, "interface_body", {"property_signature"}, source);
      } else if (!is_any_kind(node, {"enum_declaration", "type_alias_declaration"})) {
        return Visit::Descend;
      }
      if (auto name = field_text(node, "name", source)) {
        out.push_back(
            ClassDef{std::string(*name), std::string(file), node_line(node), std::move(members)});
      }
      return Visit::Descend;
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
      if (!name || !edges.is_known(*name)) return Visit::Descend;
      // An arrow function has no name of its own, so it ends the climb as "outside".
      const TSNode def = nearest_ancestor(
          ancestors, {"function_declaration", "function_signature", "method_definition",
                      "arrow_function", "variable_declarator"});
      const auto caller =
          ts_node_is_null(def) ? std::nullopt : field_text(def, "name", source);
      edges.add(caller, *name);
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

std::unique_ptr<SyntaxTreeExtractor> make_typescript_syntax_tree_extractor() {
  return std::make_unique<TypeScriptExtractor>();
}

}  // namespace vorl::core::code_analyzer
