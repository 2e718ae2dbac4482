// Syntax-tree extractor for Go: functions and methods, struct and interface
// types, calls between the file's functions, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

const NodeTable& go_table() {
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_go();
    return NodeTable{.language_name = "go",
                     .language = g,
                     .functions = Kinds(g, {"function_declaration", "method_declaration"}),
                     .classes = Kinds(g, {"type_declaration"}),
                     .calls = Kinds(g, {"call_expression"}),
                     .callers = Kinds(g, {"function_declaration", "method_declaration"}),
                     .imports = Kinds(g, {"import_declaration"})};
  }();
  return table;
}

// The children of `node` of kind `item`, also inside nested `group` lists
// (a parenthesised type or import group).
void collect_items(TSNode node, const char* item, const char* group, std::vector<TSNode>& out) {
  for (const TSNode& child : children(node)) {
    if (is_kind(child, item)) {
      out.push_back(child);
    } else if (is_kind(child, group)) {
      collect_items(child, item, group, out);
    }
  }
}

class GoExtractor final : public TableExtractor {
 public:
  GoExtractor() : TableExtractor(go_table()) {}

 protected:
  // Every child under the field "name" of each parameter declaration, so
  // names sharing one type each count.
  std::optional<std::vector<std::string>> parameters(TSNode fn,
                                                     std::string_view source) const override {
    std::vector<std::string> out;
    for (const TSNode& decl : children(field_child(fn, "parameters"))) {
      if (!is_kind(decl, "parameter_declaration")) continue;
      const uint32_t count = ts_node_child_count(decl);
      for (uint32_t i = 0; i < count; ++i) {
        const char* field = ts_node_field_name_for_child(decl, i);
        if (field == nullptr || std::strcmp(field, "name") != 0) continue;
        if (auto name = node_text(ts_node_child(decl, i), source)) out.emplace_back(*name);
      }
    }
    return present_if_any(std::move(out));
  }

  // One record per struct or interface type spec, at the declaration's line.
  // Aliases (type A = B) name an existing type rather than declare one and
  // are not counted.
  void add_classes(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ClassDef>& out) const override {
    std::vector<TSNode> specs;
    collect_items(node, "type_spec", "type_spec_list", specs);
    for (const TSNode& spec : specs) {
      const TSNode type = field_child(spec, "type");
      if (ts_node_is_null(type) || !is_any_kind(type, {"struct_type", "interface_type"})) continue;
      if (auto name = field_text(spec, "name", source)) {
        out.push_back(ClassDef{std::string(*name), std::string(file), node_line(node), {}});
      }
    }
  }

  // One edge per imported package, grouped or not.
  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    std::vector<TSNode> specs;
    collect_items(node, "import_spec", "import_spec_list", specs);
    for (const TSNode& spec : specs) {
      const auto quoted = field_text(spec, "path", source);
      if (!quoted) continue;
      const std::string_view path = strip_ends(*quoted, "\"", "'");
      out.push_back(
          ImportEdge{std::string(file), std::string(path), std::string(after_last(path, "/"))});
    }
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_go_syntax_tree_extractor() {
  return std::make_unique<GoExtractor>();
}

}  // namespace vorl::core::code_analyzer
