// The import rule shared by the JavaScript and TypeScript syntax-tree
// extractors: one edge per module specifier, one per default-import name.
#pragma once

#include <string_view>
#include <vector>

#include "core/code_analyzer/records.hpp"
#include "core/code_analyzer/syntax_tree.hpp"

namespace vorl::core::code_analyzer {

// The node kinds the rule looks at; the walk descends into both.
inline constexpr const char* kJsImportStatement = "import_statement";
inline constexpr const char* kJsImportClause = "import_clause";

// Appends the edges of one "import_statement" or "import_clause" node.
void add_js_imports(TSNode node, std::string_view source, std::string_view file,
                    std::vector<ImportEdge>& out);

}  // namespace vorl::core::code_analyzer
