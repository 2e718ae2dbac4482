// Shared parts of the pattern extractors.
#include "core/code_analyzer/pattern_support.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"

namespace vorl::core::code_analyzer {

// Runs regular expressions over source text and turns the matches into function, class, call and
// import records. The record builders all loop over all_matches, and LineCounter converts match
// offsets to line numbers. The result of functions() has to be passed to calls(), which takes from
// it both the names that count as callees and the lines that decide the caller. A pattern that
// does not compile is logged and then behaves like one without matches, so its records are simply
// absent.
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
  // The end of the text is still a valid start, so that a pattern able to match nothing can match
  // there.
  while (start <= text.size()) {
    auto found = regex->find(text, start);
    // A failed search ends the scan like a missing match; the matches found so far are kept.
    if (!found || !*found) break;
    // Copied before the match is moved into the list, since the next start depends on it.
    const base::RegexSpan span = *(*found)->span(0);
    out.push_back(std::move(**found));
    if (span.end > span.begin) {
      start = span.end;
    } else {
      // An empty match: step over one character so the scan moves on.
      std::size_t next = span.end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      // UTF-8 continuation bytes have the form 10xxxxxx. After an empty match at 0 before the
      // bytes C3 A9, next goes from 1 to 2, so no search starts inside a character.
      start = next;
    }
  }
  return out;
}

std::vector<base::RegexMatch> all_matches(std::string_view pattern, std::string_view text) {
  return all_matches(compile_pattern(pattern), text);
}

std::uint64_t LineCounter::line_of(const base::RegexMatch& match) {
  const std::size_t begin = match.span(0)->begin;
  if (begin < counted_to_) {
    counted_to_ = 0;
    line_ = 1;
  }
  line_ += static_cast<std::uint64_t>(
      std::count(text_.begin() + counted_to_, text_.begin() + begin, '\n'));
  counted_to_ = begin;
  return line_;
}

// Nothing, rather than an empty list, stands for a blank parameter text, and for a lone "void"
// where the flag is set.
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
  // Holds views of the names in the caller's list, which stays unchanged while they are in use.
  for (const FunctionDef& f : functions) known.insert(f.name);
  std::unordered_set<std::string> seen;
  LineCounter lines(source);
  for (const base::RegexMatch& m : all_matches(call_pattern, source)) {
    const std::string_view callee = m[1];
    // Calls to names not defined in this file give no edge.
    if (!known.contains(callee)) continue;
    const std::uint64_t line = lines.line_of(m);
    const FunctionDef* caller = find_caller(functions, line, rule);
    if (caller == nullptr) continue;
    std::string from = std::string(file) + ":" + caller->name;
    std::string to = std::string(file) + ":" + std::string(callee);
    // Repeated calls between the same two names give one edge. The key is built before from and to
    // are moved away.
    if (!seen.insert(from + "->" + to).second) continue;
    edges.push_back(CallEdge{std::move(from), std::move(to), "direct"});
  }
  return edges;
}

// Records are grouped by pattern in table order and follow the text only within one pattern.
std::vector<FunctionDef> TablePatternExtractor::functions(std::string_view source,
                                                         std::string_view file) const {
  std::vector<FunctionDef> out;
  for (const FunctionPattern& p : table_.functions) {
    LineCounter lines(source);
    for (const auto& m : all_matches(p.pattern, source)) {
      std::optional<std::vector<std::string>> params;
      // Group 2 is read only for patterns that capture a parameter list.
      if (p.with_params) params = pattern_params(m[2], table_.parameter_rule, table_.void_is_empty);
      out.push_back(FunctionDef{std::string(m[1]), std::string(file), lines.line_of(m),
                                std::move(params)});
    }
  }
  return out;
}

std::vector<ClassDef> TablePatternExtractor::classes(std::string_view source,
                                                     std::string_view file) const {
  std::vector<ClassDef> out;
  for (const std::string_view pattern : table_.classes) {
    LineCounter lines(source);
    for (const auto& m : all_matches(pattern, source)) {
      std::optional<std::vector<std::string>> methods;
      // The hook gets everything from the end of the header match to the end of the source, not
      // just the body of this class.
      if (table_.methods_below) methods = table_.methods_below(source.substr(m.span(0)->end));
      out.push_back(
          ClassDef{std::string(m[1]), std::string(file), lines.line_of(m), std::move(methods)});
    }
  }
  return out;
}

std::vector<CallEdge> TablePatternExtractor::calls(std::string_view source, std::string_view file,
                                                   const std::vector<FunctionDef>& functions) const {
  return pattern_calls(source, file, functions, table_.calls, table_.caller_rule);
}

std::vector<ImportEdge> TablePatternExtractor::imports(std::string_view source,
                                                       std::string_view file) const {
  std::vector<ImportEdge> out;
  for (const std::string_view pattern : table_.imports) {
    for (const auto& m : all_matches(pattern, source)) {
      const std::string_view path = m[1];
      if (path.empty()) continue;
      // With separator "." the path "java.util.List" gives the symbol "List"; without a separator,
      // "lib/util.h" is both target and symbol.
      const std::string_view symbol =
          table_.import_separator.empty() ? path : after_last(path, table_.import_separator);
      out.push_back(ImportEdge{std::string(file), std::string(path), std::string(symbol)});
    }
  }
  return out;
}

}  // namespace vorl::core::code_analyzer
