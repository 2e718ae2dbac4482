// Start-up check of the built-in grammars' ABI versions.
#include "core/code_analyzer/grammars.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace vorl::core::code_analyzer {

// Asks each of the seven linked grammars for its ABI version and compares it with the range given
// by the two tree-sitter header constants, both ends included. The loop returns at the first
// mismatch, so array order decides which grammar is named when several fail. An empty expected
// means that all of them passed.
std::expected<void, std::string> check_grammar_versions() {
  const std::array<std::pair<const char*, const TSLanguage*>, 7> grammars{{
      {"c", tree_sitter_c()},
      {"go", tree_sitter_go()},
      {"java", tree_sitter_java()},
      {"javascript", tree_sitter_javascript()},
      {"python", tree_sitter_python()},
      {"rust", tree_sitter_rust()},
      {"typescript", tree_sitter_typescript()},
  }};
  for (const auto& [name, language] : grammars) {
    const uint32_t version = ts_language_abi_version(language);
    if (version < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ||
        version > TREE_SITTER_LANGUAGE_VERSION) {
      return std::unexpected(fmt::format(
          "tree-sitter grammar {} has ABI version {}, the core accepts {} to {}", name, version,
          TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION));
    }
  }
  return {};
}

}  // namespace vorl::core::code_analyzer
