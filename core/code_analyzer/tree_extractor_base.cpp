// Shared walks and helpers of the syntax-tree extractors.
#include "core/code_analyzer/tree_extractor_base.hpp"

#include <algorithm>

namespace vorl::core::code_analyzer {

// The names of the given functions become the set of callees that is_known accepts, so calls()
// reports only calls to functions on that list.
CallEdgeCollector::CallEdgeCollector(const std::vector<FunctionDef>& functions,
                                     std::string_view file, std::string_view separator)
    : file_(file), separator_(separator) {
  for (const auto& f : functions) known_.insert(f.name);
}

bool CallEdgeCollector::is_known(std::string_view callee) const {
  return known_.contains(callee);
}

// Both ends get the same file prefix. With file "a.c" and separator "::", a call to "g" without a
// caller runs from "a.c::<top>" to "a.c::g".
void CallEdgeCollector::add(const std::optional<std::string_view>& caller,
                            std::string_view callee) {
  std::string from = file_ + separator_;
  from += caller ? *caller : std::string_view("<top>");
  std::string to = file_ + separator_;
  to += callee;
  std::string key = from + "->" + to;
  // Repeated calls between the same two names give one edge, kept at the position of the first.
  // The key is a separate string, so moving it leaves `from` and `to` intact for the edge.
  if (!seen_.insert(std::move(key)).second) return;
  edges_.push_back(CallEdge{std::move(from), std::move(to), "direct"});
}

// The tree keeps byte offsets, not the text, so the extraction methods must be given this same
// source again.
SyntaxTree TableExtractor::parse(std::string_view source) const {
  return parse_text(table_.language, source);
}

std::vector<FunctionDef> TableExtractor::functions(const SyntaxTree& tree, std::string_view source,
                                                   std::string_view file) const {
  std::vector<FunctionDef> out;
  for_each_of(tree, table_.functions, table_.descend_into_functions,
              [&](TSNode node, const Ancestry& ancestry) {
                // A definition without a readable name is left out, but the walk still goes below
                // it when the table says to descend.
                if (auto name = function_name(node, ancestry, source)) {
                  out.push_back(FunctionDef{std::string(*name), std::string(file),
                                            node_line(node), parameters(node, source)});
                }
              });
  return out;
}

std::vector<ClassDef> TableExtractor::classes(const SyntaxTree& tree, std::string_view source,
                                              std::string_view file) const {
  std::vector<ClassDef> out;
  for_each_of(tree, table_.classes, table_.descend_into_classes,
              [&](TSNode node, const Ancestry&) { add_classes(node, source, file, out); });
  return out;
}

// Expects the functions already extracted from the same file, since they decide which callees
// count. The walk always descends, so calls in another call's arguments are found too.
std::vector<CallEdge> TableExtractor::calls(const SyntaxTree& tree, std::string_view source,
                                            std::string_view file,
                                            const std::vector<FunctionDef>& functions) const {
  CallEdgeCollector edges(functions, file, table_.call_separator);
  for_each_of(tree, table_.calls, true, [&](TSNode node, const Ancestry& ancestry) {
    const auto callee = callee_name(node, source);
    // Rejecting unknown callees first spares the climb through the ancestors for calls that give
    // no edge.
    if (!callee || !edges.is_known(*callee)) return;
    // Only the innermost enclosing definition is tried. If it has no readable name, the call is
    // credited to "<top>", not to a definition further out.
    const TSNode definition = ancestry.nearest(table_.callers);
    const auto caller =
        ts_node_is_null(definition) ? std::nullopt : definition_name(definition, source);
    edges.add(caller, *callee);
  });
  return edges.take();
}

std::vector<ImportEdge> TableExtractor::imports(const SyntaxTree& tree, std::string_view source,
                                                std::string_view file) const {
  std::vector<ImportEdge> out;
  for_each_of(tree, table_.imports, table_.descend_into_imports,
              [&](TSNode node, const Ancestry&) { add_imports(node, source, file, out); });
  return out;
}

std::optional<std::string_view> TableExtractor::definition_name(TSNode definition,
                                                                std::string_view source) const {
  return field_text(definition, "name", source);
}

// Ignores the ancestry and defers to definition_name, which also names the callers in calls(), so
// both use the same text.
std::optional<std::string_view> TableExtractor::function_name(TSNode node, const Ancestry&,
                                                              std::string_view source) const {
  return definition_name(node, source);
}

void TableExtractor::add_classes(TSNode node, std::string_view source, std::string_view file,
                                 std::vector<ClassDef>& out) const {
  if (auto name = field_text(node, "name", source)) {
    out.push_back(
        ClassDef{std::string(*name), std::string(file), node_line(node), members(node, source)});
  }
}

// Absent rather than empty, so the class record says nothing about methods and its "methods" key
// is left out of the document.
std::optional<std::vector<std::string>> TableExtractor::members(TSNode,
                                                                std::string_view) const {
  return std::nullopt;
}

// Accepts only a plain identifier in the "function" field; a callee of another kind, such as a
// member access, yields nothing and makes no edge.
std::optional<std::string_view> TableExtractor::callee_name(TSNode call,
                                                            std::string_view source) const {
  const TSNode function = field_child(call, "function");
  if (ts_node_is_null(function) || !is_kind(function, "identifier")) return std::nullopt;
  return node_text(function, source);
}

// Turns an empty list into an absent one, so callers of this helper never report a present but
// empty list.
std::optional<std::vector<std::string>> present_if_any(std::vector<std::string> items) {
  if (items.empty()) return std::nullopt;
  return items;
}

// Looks exactly two levels down: members that are direct children of a body that is itself a
// direct child of the declaration. Deeper ones are not seen, and members without a name are
// skipped.
std::optional<std::vector<std::string>> member_names(
    TSNode declaration, const char* body_kind, std::initializer_list<const char*> member_kinds,
    std::string_view source) {
  std::vector<std::string> names;
  for (const TSNode& body : children(declaration)) {
    if (!is_kind(body, body_kind)) continue;
    for (const TSNode& member : children(body)) {
      if (!is_any_kind(member, member_kinds)) continue;
      if (auto name = field_text(member, "name", source)) names.emplace_back(*name);
    }
  }
  return present_if_any(std::move(names));
}

// A null `list` has no children, so a definition lacking the list gives an absent result, the same
// as a list with no match.
std::optional<std::vector<std::string>> child_field_texts(
    TSNode list, std::initializer_list<const char*> kinds, std::string_view field,
    std::string_view source) {
  std::vector<std::string> out;
  for (const TSNode& child : children(list)) {
    if (!is_any_kind(child, kinds)) continue;
    if (auto text = field_text(child, field, source)) out.emplace_back(*text);
  }
  return present_if_any(std::move(out));
}

// Each set is a group of characters stripped from both ends, and the order counts. With a quote as
// `first` and "<>" as `then`, a quoted <a> becomes a; with the sets swapped it would stop at <a>.
// The result is a view into `text`.
std::string_view strip_ends(std::string_view text, std::string_view first,
                            std::string_view then) {
  for (const std::string_view set : {first, then}) {
    while (!text.empty() && set.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && set.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  }
  return text;
}

bool is_any_kind(TSNode node, std::initializer_list<const char*> kinds) {
  const char* type = ts_node_type(node);
  return std::ranges::any_of(kinds, [&](const char* kind) { return std::strcmp(type, kind) == 0; });
}

}  // namespace vorl::core::code_analyzer
