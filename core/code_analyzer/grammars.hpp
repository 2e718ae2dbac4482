// The seven tree-sitter grammars built into the program, and the start-up
// check that each one speaks a language ABI version the core accepts.
#pragma once

#include <expected>
#include <string>

#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
}

namespace vorl::core::code_analyzer {

// Success, or a text naming the first grammar whose ABI version lies outside
// what the linked core accepts (a parser set to it would refuse the grammar).
[[nodiscard]] std::expected<void, std::string> check_grammar_versions();

}  // namespace vorl::core::code_analyzer
