// Node texts, children and parsing for the syntax-tree extractors.
#include "core/code_analyzer/syntax_tree.hpp"

#include <algorithm>

namespace vorl::core::code_analyzer {
namespace {

bool is_char_boundary(std::string_view text, uint32_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

// Children by index for a node of at most this many: each lookup starts
// again from the first child, so beyond this a cursor's single pass is
// cheaper.
constexpr std::uint32_t kMostIndexedChildren = 8;

// A cursor moves through every hidden node on the way and keeps its path
// up to date, so stepping one costs about twice what looking a child up by
// index does; wide nodes take the cursor, or a long list would cost its
// length squared.
void append_children(TSNode node, bool named_only, std::vector<TSNode>& out) {
  const std::uint32_t count =
      named_only ? ts_node_named_child_count(node) : ts_node_child_count(node);
  if (count <= kMostIndexedChildren) {
    for (std::uint32_t i = 0; i < count; ++i) {
      out.push_back(named_only ? ts_node_named_child(node, i) : ts_node_child(node, i));
    }
    return;
  }
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (!named_only || ts_node_is_named(child)) out.push_back(child);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace

Kinds::Kinds(const TSLanguage* language, std::initializer_list<std::string_view> names)
    : members_(ts_language_symbol_count(language), false) {
  for (std::string_view name : names) {
    const TSSymbol symbol = ts_language_symbol_for_name(
        language, name.data(), static_cast<uint32_t>(name.size()), true);
    // Symbol 0 is the end of input, the answer for a kind the grammar lacks.
    if (symbol == 0 || symbol >= members_.size()) continue;
    members_[symbol] = true;
    empty_ = false;
  }
}

SyntaxTree::SyntaxTree(TSTree* tree) : tree_(tree) {
  if (tree_) flatten();
}

// The named nodes in pre-order without recursion: `open` holds each unfinished
// node with its children that are still to be listed, kept in `pending`
// (last child first, so that the next one is at the back).
void SyntaxTree::flatten() {
  const TSNode root = ts_tree_root_node(tree_.get());
  const std::size_t count = ts_node_descendant_count(root);
  nodes_.reserve(count);
  links_.reserve(count);
  struct Open {
    std::uint32_t index;
    std::size_t first_pending;
  };
  std::vector<Open> open;
  std::vector<TSNode> pending;
  auto add = [&](TSNode node, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    links_.push_back(Link{ts_node_symbol(node), parent, 0});
    open.push_back(Open{index, pending.size()});
    append_children(node, true, pending);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(open.back().first_pending),
                 pending.end());
  };
  add(root, kNoParent);
  while (!open.empty()) {
    const Open top = open.back();
    if (pending.size() == top.first_pending) {
      links_[top.index].end = static_cast<std::uint32_t>(links_.size());
      open.pop_back();
      continue;
    }
    const TSNode next = pending.back();
    pending.pop_back();
    add(next, top.index);
  }
}

SyntaxTree parse_text(const TSLanguage* language, std::string_view source) {
  thread_local const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  ts_parser_set_language(parser.get(), language);
  return SyntaxTree(ts_parser_parse_string_encoding(parser.get(), nullptr, source.data(),
                                                    static_cast<uint32_t>(source.size()),
                                                    TSInputEncodingUTF8));
}

std::optional<std::string_view> node_text(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return std::nullopt;
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (start > end || !is_char_boundary(source, start) || !is_char_boundary(source, end)) {
    return std::nullopt;
  }
  return source.substr(start, end - start);
}

std::optional<std::string_view> field_text(TSNode node, std::string_view field,
                                           std::string_view source) {
  return node_text(field_child(node, field), source);
}

std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> out;
  if (!ts_node_is_null(node)) append_children(node, false, out);
  return out;
}

}  // namespace vorl::core::code_analyzer
