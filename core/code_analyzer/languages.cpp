// Extension table and language filter.
#include "core/code_analyzer/languages.hpp"

#include <algorithm>

namespace vorl::core::code_analyzer {
namespace {

// Decides whether a file extension passes a language filter. The extension is first mapped to a
// language name through the table, and that name is then compared with the filter entries, so
// entries must be language names and not extensions. Only the second step ignores case; the table
// lookup is exact.
bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Builds a new map on each call. "h" counts as C, so a filter of "c" admits "h" but not "hpp".
std::unordered_map<std::string, std::string> language_for_extension() {
  return {
      {"py", "python"},  {"js", "javascript"}, {"jsx", "javascript"}, {"ts", "typescript"},
      {"tsx", "typescript"}, {"java", "java"}, {"c", "c"},           {"h", "c"},
      {"cpp", "cpp"},    {"cc", "cpp"},        {"cxx", "cpp"},        {"hpp", "cpp"},
      {"go", "go"},      {"rs", "rust"},       {"rb", "ruby"},        {"php", "php"},
      {"kt", "kotlin"},  {"kts", "kotlin"},    {"scala", "scala"},    {"swift", "swift"},
      {"cs", "csharp"},  {"fs", "fsharp"},     {"fsx", "fsharp"},     {"lua", "lua"},
      {"pl", "perl"},    {"pm", "perl"},       {"r", "r"},            {"jl", "julia"},
      {"ex", "elixir"},  {"exs", "elixir"},    {"erl", "erlang"},     {"hs", "haskell"},
      {"lhs", "haskell"}, {"ml", "ocaml"},     {"ps1", "powershell"}, {"psm1", "powershell"},
      {"sh", "bash"},    {"bash", "bash"},     {"zsh", "bash"},       {"fish", "fish"},
      {"zig", "zig"},    {"v", "verilog"},     {"sv", "systemverilog"},
  };
}

// Without a filter even an unknown extension passes; with one, it is refused.
bool language_allowed(std::string_view extension, const std::vector<std::string>& filter) {
  if (filter.empty()) return true;
  const auto table = language_for_extension();
  const auto it = table.find(std::string(extension));
  if (it == table.end()) return false;
  return std::any_of(filter.begin(), filter.end(),
                     [&](const std::string& entry) { return ascii_iequal(entry, it->second); });
}

}  // namespace vorl::core::code_analyzer
