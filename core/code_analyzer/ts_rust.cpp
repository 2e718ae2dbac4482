// Syntax-tree extractor for Rust: functions and methods, structs, enums and
// traits, calls between the file's functions, and use paths.
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/text_helpers.hpp"
#include "core/code_analyzer/tree_extractor_base.hpp"

namespace vorl::core::code_analyzer {
namespace {

using Segments = std::vector<std::string_view>;

// Impl blocks carry no name of their own and give no record.
const NodeTable& rust_table() {
  // Static storage keeps the table alive for the extractors, whose base class holds just a
  // reference. Functions nested in a matched function are not listed, but can still be named as
  // callers.
  static const NodeTable table = [] {
    const TSLanguage* g = tree_sitter_rust();
    return NodeTable{.language_name = "rust",
                     .language = g,
                     .functions = Kinds(g, {"function_item"}),
                     .classes = Kinds(g, {"struct_item", "enum_item", "trait_item"}),
                     .descend_into_classes = true,
                     .calls = Kinds(g, {"call_expression"}),
                     .callers = Kinds(g, {"function_item"}),
                     .imports = Kinds(g, {"use_declaration"}),
                     .call_separator = "::"};
  }();
  return table;
}

// The called function's own name: a plain identifier, the method of a
// field expression, the last segment of a path, or the function of a
// turbofish call.
std::optional<std::string_view> called_function_name(TSNode function, std::string_view source) {
  if (ts_node_is_null(function)) return std::nullopt;
  if (is_kind(function, "identifier")) return node_text(function, source);
  if (is_kind(function, "field_expression")) return field_text(function, "field", source);
  if (is_kind(function, "scoped_identifier")) return field_text(function, "name", source);
  if (is_kind(function, "generic_function")) {
    // `parse::<u32>(s)` wraps the identifier parse, and `s.parse::<u32>()` wraps a field
    // expression; recursing applies the rules above to whichever is inside.
    return called_function_name(field_child(function, "function"), source);
  }
  // Other callees, such as the result of another call in `f()()`, have no name and give no edge.
  return std::nullopt;
}

// Flattens a path into segments, outermost first. `a::b::c` nests to the left as (a::b)::c, so
// taking path before name appends a, b, c. The segments are views into source, which must outlive
// them.
void append_path(TSNode node, std::string_view source, Segments& out) {
  // A path with a leading `::` may have no path child; it then adds nothing for that side.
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
      // Braces and commas are unnamed nodes and are skipped here.
      if (ts_node_is_named(item)) collect_use_paths(item, source, prefix, out);
    }
  } else if (is_kind(node, "scoped_use_list")) {
    // Works on a copy, so sibling items keep the original prefix. For `a::{b, c::d}` the base is
    // [a] and the list yields a::b and a::c::d.
    Segments base = prefix;
    append_path(field_child(node, "path"), source, base);
    collect_use_paths(field_child(node, "list"), source, base, out);
  } else if (is_kind(node, "use_as_clause")) {
    // The alias is dropped: `a::b as c` is recorded as a::b.
    collect_use_paths(field_child(node, "path"), source, prefix, out);
  } else if (is_kind(node, "use_wildcard")) {
    Segments path = prefix;
    // The asterisk is unnamed, so `a::*` is recorded as a; a `*` inside a group yields the group's
    // prefix.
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

// Turns Rust calls and use trees into the plain names and paths the shared walks record. Calls are
// reduced to the last name, so `Self::new()` and `x.new()` both match a function new of this file.
class RustExtractor final : public TableExtractor {
 public:
  RustExtractor() : TableExtractor(rust_table()) {}

 protected:
  std::optional<std::vector<std::string>> parameters(TSNode fn,
                                                     std::string_view source) const override {
    std::vector<std::string> out;
    for (const TSNode& param : children(field_child(fn, "parameters"))) {
      if (is_kind(param, "self_parameter")) {
        // `&self` and `&mut self` are listed as plain self, without the reference or mutability.
        out.emplace_back("self");
      } else if (is_kind(param, "parameter")) {
        // Takes the pattern without its type: `x: i32` gives x, and `(a, b): (i32, i32)` stays one
        // entry, `(a, b)`.
        if (auto text = field_text(param, "pattern", source)) out.emplace_back(*text);
      }
    }
    return present_if_any(std::move(out));
  }

  std::optional<std::string_view> callee_name(TSNode call,
                                              std::string_view source) const override {
    return called_function_name(field_child(call, "function"), source);
  }

  void add_imports(TSNode node, std::string_view source, std::string_view file,
                   std::vector<ImportEdge>& out) const override {
    std::vector<Segments> paths;
    collect_use_paths(field_child(node, "argument"), source, {}, paths);
    for (const Segments& path : paths) {
      // `use std::{fs, io::Read};` gives two edges: target std::fs with symbol fs, and
      // std::io::Read with symbol Read.
      std::string target = join(path, "::");
      // Copied into its own string before target is moved from on the next line.
      std::string symbol(after_last(target, "::"));
      out.push_back(ImportEdge{std::string(file), std::move(target), std::move(symbol)});
    }
  }
};

}  // namespace

std::unique_ptr<SyntaxTreeExtractor> make_rust_syntax_tree_extractor() {
  return std::make_unique<RustExtractor>();
}

}  // namespace vorl::core::code_analyzer
