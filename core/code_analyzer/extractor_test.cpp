// Extractor lookups, the built-in grammars, the fixed pattern texts, and
// broken source text that still yields what its syntax tree holds.
#include "core/code_analyzer/extractor.hpp"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "core/code_analyzer/analyze_files.hpp"
#include "core/code_analyzer/extractor_test_support.hpp"
#include "core/code_analyzer/grammars.hpp"
#include "core/code_analyzer/patterns.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Checks what the extractors share across languages: the name lookups, the compiled-in grammars,
// the pattern texts and the handling of malformed source. Most tests walk a table of cases, with
// the language or pattern named in the failure output. Source text goes through run_extractor and
// test::describe, which turn the records into short lines that are compared as an ordered list.
TEST(ExtractorLookup, MapsLanguageNamesToBothTiers) {
  struct Case {
    const char* language;
    const char* tree;     // nullptr: none
    const char* pattern;  // nullptr: none
  };
  const Case cases[] = {
      {"c", "c", "c"},           {"cpp", "c", "c"},
      {"Python", "python", "python"}, {"TYPESCRIPT", "typescript", "javascript"},
      {"javascript", "javascript", "javascript"}, {"go", "go", "go"},
      {"java", "java", "java"},  {"Rust", "rust", "rust"},
      {"ruby", nullptr, nullptr}, {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto tree = syntax_tree_extractor_for(c.language);
    const auto pattern = pattern_extractor_for(c.language);
    // Has to be fatal: if an extractor turned up where the table has nullptr, the name comparison
    // below would read a null string.
    ASSERT_EQ(tree != nullptr, c.tree != nullptr);
    ASSERT_EQ(pattern != nullptr, c.pattern != nullptr);
    if (tree) {
      EXPECT_EQ(tree->name(), c.tree);
    }
    if (pattern) {
      EXPECT_EQ(pattern->name(), c.pattern);
    }
  }
  // With no extractor in either tier, analyze_text gives no result at all, which differs from an
  // analysis with empty lists.
  EXPECT_FALSE(analyze_text("ruby", "def x; end", "a.rb"));
}

TEST(Grammars, VersionsAreAcceptedAndEntryPointsExported) {
  EXPECT_TRUE(check_grammar_versions().has_value());
  for (const char* symbol : {"tree_sitter_c", "tree_sitter_go", "tree_sitter_java",
                             "tree_sitter_javascript", "tree_sitter_python", "tree_sitter_rust",
                             "tree_sitter_typescript"}) {
    // RTLD_DEFAULT searches the symbols visible to the running process, so this holds only while
    // the entry points are exported and not merely linked in.
    EXPECT_NE(dlsym(RTLD_DEFAULT, symbol), nullptr) << symbol;
  }
}

// A slip in a copied pattern shows up as a changed length.
TEST(Patterns, HaveTheirExactLengths) {
  using namespace patterns;
  // Lengths are in characters of the pattern itself, so a deliberate edit to a pattern has to
  // update its number here.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {kCall, 31},           {kPythonFunction, 113}, {kPythonClass, 58},
      {kPythonIndentation, 6}, {kPythonMethodTail, 40}, {kPythonImport, 58},
      {kJsDeclaration, 83},  {kJsArrow, 99},          {kJsExpression, 93},
      {kJsClass, 100},       {kJsMethod, 64},         {kJsCall, 33},
      {kJsImport, 56},       {kJsRequire, 36},        {kCFunction, 198},
      {kCStructure, 58},     {kCInclude, 27},         {kJavaFunction, 147},
      {kJavaClass, 166},     {kJavaImport, 34},       {kRustFunction, 144},
      {kRustStruct, 90},     {kRustImpl, 66},         {kRustUse, 19},
      {kGoFunction, 104},    {kGoStruct, 50},         {kGoInterface, 53},
      {kGoImport, 32},
  };
  for (const auto& [pattern, length] : cases) EXPECT_EQ(pattern.size(), length) << pattern;
}

TEST(TreeExtractors, BrokenTextStillYieldsWhatTheTreeHolds) {
  struct Case {
    const char* language;
    const char* source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"c",
       "#include <a.h>\nint good(int x) { return 1; }\nint bad( { ]] \nint later(void) { return good(1); }\n",
       {"F good @2 [x]", "F later @4 [void]", "K x:later -> x:good", "I a.h a.h"}},
      {"python", "def good(a):\n    pass\n\ndef bad(:\n    )(\n\ndef later():\n    good()\n",
       {"F good @1 [a]", "F later @7", "K x:later -> x:good"}},
      {"typescript", "function good(a: number) {}\nfunction bad( {\nclass K { m() {} }\n",
       {"F good @1 [a]", "F m @3"}},
      {"javascript", "function good(a) {}\nfunction bad( {\nclass K { m() {} }\n",
       {"F good @1 [a]", "F m @3"}},
      {"java", "class A {\n  void good() {}\n  void bad( {\n  void later() { good(); }\n}\n",
       {"F good @2", "F bad @3 [later]", "C A @1", "K x:bad -> x:good"}},
      {"rust", "fn good() {}\nfn bad( {\nstruct S;\nfn later() { good(); }\n",
       {"F good @1", "F later @4", "C S @3", "K x::later -> x::good"}},
      {"go", "package m\nfunc good() {}\nfunc bad( {\ntype S struct{}\nfunc later() { good() }\n",
       {"F good @2", "F bad @3", "C S @4", "K x:bad -> x:good"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const auto extractor = syntax_tree_extractor_for(c.language);
    // The lines come grouped as functions, classes, calls and imports, so the expected lists must
    // keep that order.
    const auto lines = test::describe(run_extractor(*extractor, c.source, "x"), "x");
    EXPECT_EQ(lines, c.expected);
  }
}

}  // namespace
}  // namespace vorl::core::code_analyzer
