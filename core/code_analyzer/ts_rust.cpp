// Syntax-tree extractor for Rust: functions and methods, structs, enums and
// traits, calls between the file's functions, and use paths.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

using Segments = std::vector<std::string_view>;

std::optional<std::vector<std::string>> parameters(TSNode fn, std::string_view source) {
  std::vector<std::string> out;
  for (const TSNode& param : children(field_child(fn, "parameters"))) {
    if (is_kind(param, "self_parameter")) {
      out.emplace_back("self");
    } else if (is_kind(param, "parameter")) {
      if (auto text = field_text(param, "pattern", source)) out.emplace_back(*text);
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The called function's own name: a plain identifier, the method of a
// field expression, the last segment of a path, or the function of a
// turbofish call.
std::optional<std::string_view> callee_name(TSNode function, std::string_view source) {
  if (ts_node_is_null(function)) return std::nullopt;
  if (is_kind(function, "identifier")) return node_text(function, source);
  if (is_kind(function, "field_expression")) return field_text(function, "field", source);
  if (is_kind(function, "scoped_identifier")) return field_text(function, "name", source);
  if (is_kind(function, "generic_function")) {
    return callee_name(field_child(function, "function"), source);
  }
  return std::nullopt;
}

void append_path(TSNode node, std::string_view source, Segments& out) {
  if (ts_node_is_null(node)) return;
  if (is_kind(node, "scoped_identifier")) {
    append_path(field_child(node, "path"), source, out);
    append_path(field_child(node, "name"), source, out);
  } else if (auto text = node_text(node, source)) {
    out.push_back(*text);
  }
}

// Every used path of a use tree; a list contributes one path per item.
void collect_use_paths(TSNode node, std::string_view source, const Segments& prefix,
                       std::vector<Segments>& out) {
  if (ts_node_is_null(node)) return;
  if (is_kind(node, "use_list")) {
    for (const TSNode& item : children(node)) {
      if (ts_node_is_named(item)) collect_use_paths(item, source, prefix, out);
    }
  } else if (is_kind(node, "scoped_use_list")) {
    Segments base = prefix;
    append_path(field_child(node, "path"), source, base);
    collect_use_paths(field_child(node, "list"), source, base, out);
  } else if (is_kind(node, "use_as_clause")) {
    collect_use_paths(field_child(node, "path"), source, prefix, out);
  } else if (is_kind(node, "use_wildcard")) {
    Segments path = prefix;
    for (const TSNode& child : children(node)) {
      if (ts_node_is_named(child)) append_path(child, source, path);
    }
    if (!path.empty()) out.push_back(std::move(path));
  } else if (is_kind(node, "self") && !prefix.empty()) {
    out.push_back(prefix);  // `use a::b::{self}` uses a::b itself
  } else if (ts_node_is_named(node) && !is_kind(node, "line_comment") &&
             !is_kind(node, "block_comment")) {
    Segments path = prefix;
    append_path(node, source, path);
    if (!path.empty()) out.push_back(std::move(path));
  }
}

std::string join(const Segments& segments, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += separator;
    out += segments[i];
  }
  return out;
}

class RustExtractor final : public TreeSitterExtractor {
 public:
  RustExtractor() : TreeSitterExtractor("rust", tree_sitter_rust()) {}

  std::vector<FunctionDef> functions(const TSTree& tree, std::string_view source,
                                     std::string_view file) const override {
    std::vector<FunctionDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "function_item")) return Visit::Descend;
      if (auto name = field_text(node, "name", source)) {
        out.push_back(FunctionDef{std::string(*name), std::string(file), node_line(node),
                                  parameters(node, source)});
      }
      return Visit::Skip;
    });
    return out;
  }

  // Impl blocks carry no name of their own and give no record.
  std::vector<ClassDef> classes(const TSTree& tree, std::string_view source,
                                std::string_view file) const override {
    std::vector<ClassDef> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (is_any_kind(node, {"struct_item", "enum_item", "trait_item"})) {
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
    CallEdgeCollector edges(functions, file, "::");
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const std::vector<TSNode>& ancestors) {
      if (!is_kind(node, "call_expression")) return Visit::Descend;
      const auto callee = callee_name(field_child(node, "function"), source);
      if (callee && edges.is_known(*callee)) {
        edges.add(enclosing_name(ancestors, {"function_item"}, source), *callee);
      }
      return Visit::Descend;
    });
    return edges.take();
  }

  std::vector<ImportEdge> imports(const TSTree& tree, std::string_view source,
                                  std::string_view file) const override {
    std::vector<ImportEdge> out;
    walk_tree(ts_tree_root_node(&tree), [&](TSNode node, const auto&) {
      if (!is_kind(node, "use_declaration")) return Visit::Descend;
      std::vector<Segments> paths;
      collect_use_paths(field_child(node, "argument"), source, {}, paths);
      for (const Segments& path : paths) {
        std::string target = join(path, "::");
        std::string symbol(after_last(target, "::"));
        out.push_back(ImportEdge{std::string(file), std::move(target), std::move(symbol)});
      }
      return Visit::Skip;
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_rust_syntax_tree_extractor() {
  return std::make_unique<RustExtractor>();
}

}  // namespace vorl::core::code_analyzer
