// Shared parts of the syntax-tree extractors.
#include "core/code_analyzer/tree_extractor_base.hpp"

#include <ranges>

namespace vorl::core::code_analyzer {

CallEdgeCollector::CallEdgeCollector(const std::vector<FunctionDef>& functions,
                                     std::string_view file, std::string_view separator)
    : file_(file), separator_(separator) {
  for (const auto& f : functions) known_.insert(f.name);
}

bool CallEdgeCollector::is_known(std::string_view callee) const {
  return known_.contains(callee);
}

void CallEdgeCollector::add(const std::optional<std::string_view>& caller,
                            std::string_view callee) {
  std::string from = file_ + separator_;
  from += caller ? *caller : std::string_view("<top>");
  std::string to = file_ + separator_;
  to += callee;
  std::string key = from + "->" + to;
  if (!seen_.insert(std::move(key)).second) return;
  edges_.push_back(CallEdge{std::move(from), std::move(to), "direct"});
}

bool is_any_kind(TSNode node, std::initializer_list<const char*> kinds) {
  const char* type = ts_node_type(node);
  for (const char* kind : kinds) {
    if (std::strcmp(type, kind) == 0) return true;
  }
  return false;
}

TSNode nearest_ancestor(const std::vector<TSNode>& ancestors,
                        std::initializer_list<const char*> kinds) {
  for (const TSNode& node : std::views::reverse(ancestors)) {
    if (is_any_kind(node, kinds)) return node;
  }
  return TSNode{};
}

std::optional<std::string_view> enclosing_name(const std::vector<TSNode>& ancestors,
                                               std::initializer_list<const char*> kinds,
                                               std::string_view source) {
  const TSNode def = nearest_ancestor(ancestors, kinds);
  if (ts_node_is_null(def)) return std::nullopt;
  return field_text(def, "name", source);
}

std::string_view after_last(std::string_view text, std::string_view separator) {
  const auto pos = text.rfind(separator);
  if (pos == std::string_view::npos) return text;
  return text.substr(pos + separator.size());
}

}  // namespace vorl::core::code_analyzer
