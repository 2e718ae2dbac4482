// Node texts, children and parsing for the syntax-tree extractors.
#include "core/code_analyzer/syntax_tree.hpp"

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

}  // namespace

Kinds::Kinds(const TSLanguage* language, std::initializer_list<std::string_view> names)
    : members_(ts_language_symbol_count(language), false) {
  for (std::string_view name : names) {
    for (const bool named : {true, false}) {
      const TSSymbol symbol = ts_language_symbol_for_name(
          language, name.data(), static_cast<uint32_t>(name.size()), named);
      // Symbol 0 is the end of input, the answer for a kind the grammar lacks.
      if (symbol == 0 || symbol >= members_.size()) continue;
      members_[symbol] = true;
      empty_ = false;
    }
  }
}

SyntaxTree::SyntaxTree(TSTree* tree) : tree_(tree) {
  if (tree_) flatten();
}

// One cursor walk lists the nodes in pre-order; `open` holds the positions
// of the cursor's ancestors.
void SyntaxTree::flatten() {
  const TSNode root = ts_tree_root_node(tree_.get());
  const std::size_t count = ts_node_descendant_count(root);
  nodes_.reserve(count);
  links_.reserve(count);
  std::vector<std::uint32_t> open;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::uint32_t current = 0;
  auto add = [&](TSNode node, std::uint32_t parent) {
    current = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    links_.push_back(Link{ts_node_symbol(node), parent, 0});
  };
  add(root, kNoParent);
  for (;;) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      open.push_back(current);
    } else {
      for (;;) {
        links_[current].end = static_cast<std::uint32_t>(links_.size());
        if (ts_tree_cursor_goto_next_sibling(&cursor)) break;
        if (open.empty() || !ts_tree_cursor_goto_parent(&cursor)) {
          ts_tree_cursor_delete(&cursor);
          return;
        }
        current = open.back();
        open.pop_back();
      }
    }
    add(ts_tree_cursor_current_node(&cursor), open.back());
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
  if (ts_node_is_null(node)) return out;
  const uint32_t count = ts_node_child_count(node);
  out.reserve(count);
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      out.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

}  // namespace vorl::core::code_analyzer
