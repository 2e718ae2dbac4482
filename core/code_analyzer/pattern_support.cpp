// Shared parts of the pattern extractors.
#include "core/code_analyzer/pattern_support.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"

namespace vorl::core::code_analyzer {

std::optional<base::Regex> compile_pattern(std::string_view pattern) {
  auto regex = base::Regex::compile(pattern);
  if (!regex) {
    base::log::get("vorl_ai_core::code_analyzer")
        ->error("pattern {} does not compile: {}", pattern, regex.error().message);
    return std::nullopt;
  }
  return std::move(*regex);
}

std::vector<base::RegexMatch> all_matches(const std::optional<base::Regex>& regex,
                                          std::string_view text) {
  std::vector<base::RegexMatch> out;
  if (!regex) return out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto found = regex->find(text, start);
    if (!found || !*found) break;
    const base::RegexSpan span = *(*found)->span(0);
    out.push_back(std::move(**found));
    if (span.end > span.begin) {
      start = span.end;
    } else {
      // An empty match: step over one character so the scan moves on.
      std::size_t next = span.end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      start = next;
    }
  }
  return out;
}

std::uint64_t match_line(std::string_view text, const base::RegexMatch& match) {
  const std::size_t begin = match.span(0)->begin;
  return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + begin, '\n'));
}

std::optional<std::vector<std::string>> pattern_params(std::string_view text, ParameterRule rule,
                                                       bool void_is_empty) {
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty() || (void_is_empty && trimmed == "void")) return std::nullopt;
  return split_parameter_names(text, rule);
}

namespace {

const FunctionDef* find_caller(const std::vector<FunctionDef>& functions, std::uint64_t line,
                               CallerRule rule) {
  const FunctionDef* best = nullptr;
  for (const FunctionDef& f : functions) {
    if (f.line >= line) continue;
    if (rule == CallerRule::FirstAbove) return &f;
    if (best == nullptr || f.line > best->line) best = &f;
  }
  return best;
}

}  // namespace

std::vector<CallEdge> pattern_calls(std::string_view source, std::string_view file,
                                    const std::vector<FunctionDef>& functions,
                                    std::string_view call_pattern, CallerRule rule) {
  std::vector<CallEdge> edges;
  if (functions.empty()) return edges;
  std::unordered_set<std::string_view> known;
  for (const FunctionDef& f : functions) known.insert(f.name);
  std::unordered_set<std::string> seen;
  const auto regex = compile_pattern(call_pattern);
  // Matches come in text order, so the line count advances with them.
  std::size_t counted_to = 0;
  std::uint64_t line = 1;
  for (const base::RegexMatch& m : all_matches(regex, source)) {
    const std::string_view callee = m[1];
    if (!known.contains(callee)) continue;
    const std::size_t begin = m.span(0)->begin;
    line += static_cast<std::uint64_t>(
        std::count(source.begin() + counted_to, source.begin() + begin, '\n'));
    counted_to = begin;
    const FunctionDef* caller = find_caller(functions, line, rule);
    if (caller == nullptr) continue;
    std::string from = std::string(file) + ":" + caller->name;
    std::string to = std::string(file) + ":" + std::string(callee);
    if (!seen.insert(from + "->" + to).second) continue;
    edges.push_back(CallEdge{std::move(from), std::move(to), "direct"});
  }
  return edges;
}

}  // namespace vorl::core::code_analyzer
