// The shared body of the syntax-tree extractors. Each language gives a table
// of the node kinds its walks look for and a few hooks where its grammar
// differs (names, parameters, members, callees, imports); the walks, the
// call-edge bookkeeping and the search for a call's caller are common.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/code_analyzer/extractor.hpp"

namespace vorl::core::code_analyzer {

// What the shared walks look for in one grammar. `descend_*` says whether a
// walk goes on below a matched node.
struct NodeTable {
  std::string_view language_name{};
  const TSLanguage* language = nullptr;
  Kinds functions{};
  bool descend_into_functions = false;
  Kinds classes{};
  bool descend_into_classes = false;
  Kinds calls{};
  Kinds callers{};  // the nearest such ancestor of a call names its caller
  Kinds imports{};
  bool descend_into_imports = false;
  std::string_view call_separator = ":";  // between the file text and a name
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

// A syntax-tree extractor driven by its language's NodeTable.
class TableExtractor : public SyntaxTreeExtractor {
 public:
  explicit TableExtractor(const NodeTable& table) : table_(table) {}

  [[nodiscard]] std::string_view name() const override { return table_.language_name; }
  [[nodiscard]] SyntaxTree parse(std::string_view source) const override;
  [[nodiscard]] std::vector<FunctionDef> functions(const SyntaxTree& tree, std::string_view source,
                                                   std::string_view file) const override;
  [[nodiscard]] std::vector<ClassDef> classes(const SyntaxTree& tree, std::string_view source,
                                              std::string_view file) const override;
  [[nodiscard]] std::vector<CallEdge> calls(
      const SyntaxTree& tree, std::string_view source, std::string_view file,
      const std::vector<FunctionDef>& functions) const override;
  [[nodiscard]] std::vector<ImportEdge> imports(const SyntaxTree& tree, std::string_view source,
                                                std::string_view file) const override;

 protected:
  // The name of a function-like node, listed or enclosing a call: by
  // default the text of its "name" child.
  [[nodiscard]] virtual std::optional<std::string_view> definition_name(
      TSNode definition, std::string_view source) const;
  // The name under which a matched function node is listed; by default its
  // definition name.
  [[nodiscard]] virtual std::optional<std::string_view> function_name(
      TSNode node, const Ancestry& ancestry, std::string_view source) const;
  // Absent when no parameter was found.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> parameters(
      TSNode function, std::string_view source) const = 0;
  // Appends the records of one matched class node: by default one named by
  // its "name" child, with members().
  virtual void add_classes(TSNode node, std::string_view source, std::string_view file,
                           std::vector<ClassDef>& out) const;
  [[nodiscard]] virtual std::optional<std::vector<std::string>> members(
      TSNode cls, std::string_view source) const;
  // The called name of a matched call node: by default its "function" child
  // when that is a plain identifier.
  [[nodiscard]] virtual std::optional<std::string_view> callee_name(
      TSNode call, std::string_view source) const;
  virtual void add_imports(TSNode node, std::string_view source, std::string_view file,
                           std::vector<ImportEdge>& out) const = 0;

 private:
  const NodeTable& table_;
};

// Absent for an empty list.
[[nodiscard]] std::optional<std::vector<std::string>> present_if_any(
    std::vector<std::string> items);

// The "name" texts of the children of kind `member_kinds` of each child of
// kind `body_kind` of `declaration`, in order; absent when there is none.
[[nodiscard]] std::optional<std::vector<std::string>> member_names(
    TSNode declaration, const char* body_kind, std::initializer_list<const char*> member_kinds,
    std::string_view source);

// The `field` texts of the children of `list` whose kind is one of `kinds`.
[[nodiscard]] std::optional<std::vector<std::string>> child_field_texts(
    TSNode list, std::initializer_list<const char*> kinds, std::string_view field,
    std::string_view source);

// `text` without every leading and trailing `first` character, then without
// every leading and trailing character of `then`.
[[nodiscard]] std::string_view strip_ends(std::string_view text, std::string_view first,
                                          std::string_view then);

[[nodiscard]] bool is_any_kind(TSNode node, std::initializer_list<const char*> kinds);

}  // namespace vorl::core::code_analyzer
