// A thin layer over the tree-sitter C API for the syntax-tree extractors:
// an owning tree handle, node texts, field lookups and a pre-order walk.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace vorl::core::code_analyzer {

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using SyntaxTree = std::unique_ptr<TSTree, TreeDeleter>;

// Parses the whole text with no previous tree and no time limit, so a tree
// always comes back; syntax errors become error nodes inside it.
[[nodiscard]] SyntaxTree parse_text(const TSLanguage* language, std::string_view source);

[[nodiscard]] inline bool is_kind(TSNode node, const char* kind) {
  return std::strcmp(ts_node_type(node), kind) == 0;
}

// The source between the node's start and end byte, or nothing when either
// end falls inside a character (or outside the text).
[[nodiscard]] std::optional<std::string_view> node_text(TSNode node, std::string_view source);

// The child under `field`, or a null node (also for a null `node`).
[[nodiscard]] inline TSNode field_child(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return node;
  return ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
}

// Text of the child under `field`; nothing when there is no such child.
[[nodiscard]] std::optional<std::string_view> field_text(TSNode node, std::string_view field,
                                                         std::string_view source);

// All children (named and anonymous) in index order; none for a null node.
[[nodiscard]] std::vector<TSNode> children(TSNode node);

[[nodiscard]] inline std::uint64_t node_line(TSNode node) {
  return static_cast<std::uint64_t>(ts_node_start_point(node).row) + 1;
}

enum class Visit { Descend, Skip };

// Depth-first pre-order walk over every node, anonymous ones included.
// `visit(node, ancestors)` sees the node and its ancestors from the root down
// (the node itself not included); returning Visit::Skip keeps the walk out of
// the node's children. Iterative, so deep trees cannot overflow the stack.
template <typename Visitor>
void walk_tree(TSNode root, Visitor&& visit) {
  std::vector<TSNode> ancestors;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    TSNode node = ts_tree_cursor_current_node(&cursor);
    const Visit decision = visit(node, static_cast<const std::vector<TSNode>&>(ancestors));
    if (decision == Visit::Descend && ts_tree_cursor_goto_first_child(&cursor)) {
      ancestors.push_back(node);
      continue;
    }
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (!ancestors.empty() && ts_tree_cursor_goto_parent(&cursor)) {
        ancestors.pop_back();
      } else {
        ts_tree_cursor_delete(&cursor);
        return;
      }
    }
  }
}

}  // namespace vorl::core::code_analyzer
