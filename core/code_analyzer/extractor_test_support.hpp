// Test helpers for the extractors: the fixture texts beside the tests and a
// one-line-per-record description that tables of expectations compare to.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/code_analyzer/analyze_files.hpp"
#include "core/code_analyzer/records.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::code_analyzer::test {

inline std::string fixture(const std::string& name) {
  return vorl::testing::read_file(std::filesystem::path(__FILE__).parent_path() / "testdata" /
                                  name);
}

inline std::string list_text(const std::optional<std::vector<std::string>>& list) {
  if (!list) return "";
  return fmt::format(" [{}]", fmt::join(*list, "|"));
}

// "F name @line [a|b]", "C name @line [m]", "K from -> to", "I to symbol";
// a list that is absent shows no brackets, an empty one shows "[]". A record
// whose file text (or edge type) is not the expected one is marked.
inline std::vector<std::string> describe(const FileAnalysis& a, const std::string& file) {
  auto mark = [&](const std::string& text) { return text == file ? "" : " !file"; };
  std::vector<std::string> out;
  for (const auto& f : a.functions) {
    out.push_back(fmt::format("F {} @{}{}{}", f.name, f.line, list_text(f.params), mark(f.file)));
  }
  for (const auto& c : a.classes) {
    out.push_back(fmt::format("C {} @{}{}{}", c.name, c.line, list_text(c.methods), mark(c.file)));
  }
  for (const auto& c : a.calls) {
    out.push_back(fmt::format("K {} -> {}{}", c.from, c.to, c.type == "direct" ? "" : " !type"));
  }
  for (const auto& i : a.imports) {
    out.push_back(fmt::format("I {} {}{}", i.to, i.symbol, mark(i.from)));
  }
  return out;
}

// The description of what `extractor` finds in the fixture `name`, read
// under the file text `file`.
template <typename Extractor>
std::vector<std::string> describe_fixture(const Extractor& extractor, const std::string& name,
                                          const std::string& file) {
  return describe(run_extractor(extractor, fixture(name), file), file);
}

}  // namespace vorl::core::code_analyzer::test
