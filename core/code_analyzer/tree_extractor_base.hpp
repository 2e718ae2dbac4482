// Pieces shared by the syntax-tree extractors: the parse step, the call-edge
// bookkeeping (known callees, one edge per caller-callee pair) and the search
// for a call's enclosing definition.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/code_analyzer/extractor.hpp"

namespace vorl::core::code_analyzer {

// Implements name() and parse() for one grammar.
class TreeSitterExtractor : public SyntaxTreeExtractor {
 public:
  TreeSitterExtractor(std::string_view name, const TSLanguage* language)
      : name_(name), language_(language) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] SyntaxTree parse(std::string_view source) const override {
    return parse_text(language_, source);
  }

 private:
  std::string_view name_;
  const TSLanguage* language_;
};

// Collects call edges of one file: only callees among the file's own
// functions count, and each from->to pair is kept at its first occurrence.
class CallEdgeCollector {
 public:
  CallEdgeCollector(const std::vector<FunctionDef>& functions, std::string_view file,
                    std::string_view separator = ":");

  [[nodiscard]] bool is_known(std::string_view callee) const;
  // `caller` empty-optional means the call stands outside any function.
  void add(const std::optional<std::string_view>& caller, std::string_view callee);
  [[nodiscard]] std::vector<CallEdge> take() { return std::move(edges_); }

 private:
  std::unordered_set<std::string_view> known_;
  std::unordered_set<std::string> seen_;
  std::string file_;
  std::string separator_;
  std::vector<CallEdge> edges_;
};

// The nearest ancestor (innermost first) whose kind is one of `kinds`, or a
// null node.
[[nodiscard]] TSNode nearest_ancestor(const std::vector<TSNode>& ancestors,
                                      std::initializer_list<const char*> kinds);

// The caller's name when the call stands inside one of `kinds` that has a
// "name" text; nothing when it stands outside (or the definition has no name).
[[nodiscard]] std::optional<std::string_view> enclosing_name(
    const std::vector<TSNode>& ancestors, std::initializer_list<const char*> kinds,
    std::string_view source);

// The part of `text` after the last `separator`; all of it when there is none.
[[nodiscard]] std::string_view after_last(std::string_view text, std::string_view separator);

[[nodiscard]] bool is_any_kind(TSNode node, std::initializer_list<const char*> kinds);

}  // namespace vorl::core::code_analyzer
