// Import edges of JavaScript and TypeScript syntax trees.
#include "core/code_analyzer/js_imports.hpp"

#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Turns one import node into edges. A statement gives a single edge, whose target is the specifier
// without its quotes and whose symbol is the last path segment with ".js" and ".ts" taken out. Any
// other node is treated as a clause: its direct identifier children each give an edge with the
// name as both target and symbol.
std::string_view unquote(std::string_view text) {
  // The length test keeps a lone quote from counting as both ends.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

void add_js_imports(TSNode node, std::string_view source, std::string_view file,
                    std::vector<ImportEdge>& out) {
  if (is_kind(node, kJsImportStatement)) {
    if (auto spec = field_text(node, "source", source)) {
      const std::string_view target = unquote(*spec);
      std::string symbol = remove_all(std::string(after_last(target, "/")), ".js");
      symbol = remove_all(std::move(symbol), ".ts");
      out.push_back(ImportEdge{std::string(file), std::string(target), std::move(symbol)});
    }
    return;
  }
  for (const TSNode& child : children(node)) {
    if (!is_kind(child, "identifier")) continue;
    if (auto name = node_text(child, source)) {
      out.push_back(ImportEdge{std::string(file), std::string(*name), std::string(*name)});
    }
  }
}

}  // namespace vorl::core::code_analyzer
