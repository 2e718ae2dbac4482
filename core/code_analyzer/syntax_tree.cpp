// Node texts, children and parsing for the syntax-tree extractors.
#include "core/code_analyzer/syntax_tree.hpp"

namespace vorl::core::code_analyzer {
namespace {

bool is_char_boundary(std::string_view text, uint32_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

SyntaxTree parse_text(const TSLanguage* language, std::string_view source) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, source.data(),
                                                 static_cast<uint32_t>(source.size()),
                                                 TSInputEncodingUTF8);
  ts_parser_delete(parser);
  return SyntaxTree(tree);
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
