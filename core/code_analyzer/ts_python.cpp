// Syntax-tree extractor for Python: functions and methods, classes with their
// direct methods, calls between the file's functions, and imports.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Splits at commas outside brackets; a quoted default is not special.
std::vector<std::string_view> split_outside_brackets(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> parameters(TSNode def, std::string_view source) {
  std::vector<std::string> out;
  auto text = field_text(def, "parameters", source);
  if (!text) return out;
  std::string_view inner = *text;
  if (!inner.empty() && inner.front() == '(') inner.remove_prefix(1);
  if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
  for (std::string_view piece : split_outside_brackets(inner)) {
    piece = trim_space(piece);
    if (piece.empty()) continue;
    const std::string_view name = trim_space(piece.substr(0, piece.find(':')));
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

std::optional<std::vector<std::string>> direct_methods(TSNode cls, std::string_view source) {
  std::vector<std::string> names;
  for (const TSNode& body : children(cls)) {
    if (!is_kind(body, "block")) continue;
    for (const TSNode& member : children(body)) {
      if (!is_kind(member, "function_definition")) continue;
      if (auto name = field_text(member, "name", source)) names.emplace_back(*name);
    }
  }
  if (names.empty()) return std::nullopt;
  return names;
}

class PythonExtractor final : public TreeSitterExtractor {
 public:
  PythonExtractor() : TreeSitterExtractor("python", tree_sitter_python()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "function_definition")) return Visit::Descend;
      if (auto name = field_text(node, "name", source)) {
        auto params = parameters(node, source);
        out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                  params.empty() ? std::nullopt
                                                 : std::optional(std::move(params))});
      }
      return Visit::Skip;
    });
    return out;
  }

  std::vector<ClassDef> classes(const TSTree& tree, std::string_view source,
                                std::string_view file) const override {
    std::vector<ClassDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "class_definition")) return Visit::Descend;
      if (auto name = field_text(node, "name", source)) {
        out.push_back(ClassDef{std::string(*name), std::string(file), node_line(node),
                               direct_methods(node, source)});
      }
      return Visit::Skip;
    });
    return out;
  }

  std::vector<CallEdge> calls(const TSTree& tree, std::string_view source, std::string_view file,
                              const std::vector<FunctionDef>& functions) const override {
    CallEdgeCollector edges(functions, file);
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      if (!is_kind(node, "call")) return Visit::Descend;
      const auto callee = field_text(node, "function", source);
      if (callee && edges.is_known(*callee)) {
        edges.add(enclosing_name(ancestors, {"function_definition"}, source), *callee);
      }
      return Visit::Descend;
    });
    return edges.take();
  }

  std::vector<ImportEdge> imports(const TSTree& tree, std::string_view source,
                                  std::string_view file) const override {
    std::vector<ImportEdge> out;
    auto add = [&](std::string_view target) {
      out.push_back(ImportEdge{std::string(file), std::string(target),
                               std::string(after_last(target, "."))});
    };
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (is_kind(node, "import_statement")) {
        if (ts_node_child_count(node) > 1) {
          if (auto text = node_text(ts_node_child(node, 1), source)) add(*text);
        }
      } else if (is_kind(node, "import_from_statement")) {
        if (auto text = field_text(node, "module_name", source)) add(*text);
      }
      return Visit::Descend;
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_python_syntax_tree_extractor() {
  return std::make_unique<PythonExtractor>();
}

}  // namespace vorl::core::code_analyzer
