// The imports operation shared by the JavaScript and TypeScript syntax-tree
// extractors: one edge per module specifier, one per default-import name.
#pragma once

#include <string_view>
#include <vector>

#include "core/code_analyzer/records.hpp"
#include "core/code_analyzer/syntax_tree.hpp"

namespace vorl::core::code_analyzer {

[[nodiscard]] std::vector<ImportEdge> js_imports(const TSTree& tree, std::string_view source,
                                                 std::string_view file);

}  // namespace vorl::core::code_analyzer
