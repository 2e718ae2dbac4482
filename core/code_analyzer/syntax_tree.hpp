// A thin layer over the tree-sitter C API for the syntax-tree extractors:
// node kinds per grammar, an owning tree with its nodes in walk order, node
// texts, field lookups and the pre-order walk.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace vorl::core::code_analyzer {

// Node kinds of one grammar, resolved once to the grammar's symbols so that
// a node is matched without comparing kind texts. Only named kinds: every
// kind the extractors look for is one.
class Kinds {
 public:
  Kinds() = default;
  Kinds(const TSLanguage* language, std::initializer_list<std::string_view> names);

  [[nodiscard]] bool matches(TSSymbol symbol) const {
    return symbol < members_.size() && members_[symbol];
  }
  [[nodiscard]] bool matches(TSNode node) const { return matches(ts_node_symbol(node)); }
  [[nodiscard]] bool empty() const { return empty_; }

 private:
  std::vector<bool> members_;  // indexed by symbol
  bool empty_ = true;
};

inline constexpr std::uint32_t kNoParent = UINT32_MAX;

// A parsed text. Every named node is listed once, in pre-order, when the
// tree is made: the extractors walk one tree four times, and a scan over a
// compact list (kind, parent, end of subtree) costs far less than moving a
// tree cursor. The anonymous nodes are left out: in every grammar they are
// tokens (leaves), so the list keeps each named node's ancestors, and they
// make up about half of all nodes.
class SyntaxTree {
 public:
  SyntaxTree() = default;
  explicit SyntaxTree(TSTree* tree);

  explicit operator bool() const { return tree_ != nullptr; }
  [[nodiscard]] std::uint32_t size() const { return static_cast<std::uint32_t>(links_.size()); }
  [[nodiscard]] TSNode node(std::uint32_t i) const { return nodes_[i]; }
  [[nodiscard]] TSSymbol symbol(std::uint32_t i) const { return links_[i].symbol; }
  [[nodiscard]] std::uint32_t parent(std::uint32_t i) const { return links_[i].parent; }
  // Just past the last descendant of node i.
  [[nodiscard]] std::uint32_t end(std::uint32_t i) const { return links_[i].end; }

 private:
  struct Link {
    TSSymbol symbol;
    std::uint32_t parent;
    std::uint32_t end;
  };
  struct Deleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  void flatten();

  std::unique_ptr<TSTree, Deleter> tree_;
  std::vector<TSNode> nodes_;
  std::vector<Link> links_;
};

// Parses the whole text with no previous tree and no time limit, so a tree
// always comes back; syntax errors become error nodes inside it. Each
// thread keeps one parser for all its texts.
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

// The ancestors of one node of a walk, innermost first.
class Ancestry {
 public:
  Ancestry(const SyntaxTree& tree, std::uint32_t index) : tree_(tree), index_(index) {}

  // The parent, or a null node at the root.
  [[nodiscard]] TSNode parent() const {
    const std::uint32_t p = tree_.parent(index_);
    return p == kNoParent ? TSNode{} : tree_.node(p);
  }
  // The nearest ancestor of one of `kinds`, or a null node.
  [[nodiscard]] TSNode nearest(const Kinds& kinds) const {
    for (std::uint32_t p = tree_.parent(index_); p != kNoParent; p = tree_.parent(p)) {
      if (kinds.matches(tree_.symbol(p))) return tree_.node(p);
    }
    return TSNode{};
  }

 private:
  const SyntaxTree& tree_;
  std::uint32_t index_;
};

// Depth-first pre-order over every named node, calling `at(node, ancestry)` at
// each node of `kinds`; below such a node the walk goes on only when
// `descend`.
template <typename At>
void for_each_of(const SyntaxTree& tree, const Kinds& kinds, bool descend, At&& at) {
  if (kinds.empty()) return;
  for (std::uint32_t i = 0; i < tree.size();) {
    if (!kinds.matches(tree.symbol(i))) {
      ++i;
      continue;
    }
    at(tree.node(i), Ancestry(tree, i));
    i = descend ? i + 1 : tree.end(i);
  }
}

}  // namespace vorl::core::code_analyzer
