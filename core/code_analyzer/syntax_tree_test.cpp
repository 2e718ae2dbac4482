// The flat list of a syntax tree's named nodes against the tree's own child
// lookups.
#include "core/code_analyzer/syntax_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "core/code_analyzer/grammars.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks the subtree of node `i` and returns the index just past it: each
// child follows the end of the one before, the first right after `i`.
std::uint32_t expect_subtree(const SyntaxTree& tree, std::uint32_t i) {
  const TSNode node = tree.node(i);
  EXPECT_EQ(tree.symbol(i), ts_node_symbol(node));
  std::uint32_t next = i + 1;
  EXPECT_TRUE(ts_node_is_named(node));
  for (std::uint32_t c = 0; c < ts_node_named_child_count(node); ++c) {
    if (next >= tree.size()) {
      ADD_FAILURE() << "the list ends inside node " << i;
      return next;
    }
    EXPECT_TRUE(ts_node_eq(tree.node(next), ts_node_named_child(node, c)))
        << "child " << c << " of " << i;
    EXPECT_EQ(tree.parent(next), i);
    next = expect_subtree(tree, next);
  }
  EXPECT_EQ(tree.end(i), next) << "node " << i;
  return next;
}

// Narrow nodes, wide ones (a file of many items, a long initializer) and
// deep nesting, with comments among the children.
TEST(SyntaxTree, ListsEveryNamedNodeInPreOrderWithParentAndSubtreeEnd) {
  std::string source = "int table[] = {";
  for (int i = 0; i < 40; ++i) source += fmt::format("{}, /* {} */ ", i, i);
  source += "};\n";
  for (int i = 0; i < 12; ++i) source += fmt::format("int f{}(int a) {{ return a * {}; }}\n", i, i);
  source +=
      "int deep(void) { return " + std::string(60, '(') + "1" + std::string(60, ')') + "; }\n";

  const SyntaxTree tree = parse_text(tree_sitter_c(), source);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(ts_node_is_null(ts_node_parent(tree.node(0))));
  EXPECT_EQ(tree.parent(0), kNoParent);
  EXPECT_EQ(expect_subtree(tree, 0), tree.size());
}

}  // namespace
}  // namespace vorl::core::code_analyzer
