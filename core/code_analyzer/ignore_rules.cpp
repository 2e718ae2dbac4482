// Gitignore-format patterns.
#include "core/code_analyzer/ignore_rules.hpp"

#include <fstream>
#include <iterator>

namespace vorl::core::code_analyzer {
namespace {

// Matches the class starting after "[" at p[i]; sets `next` past the "]".
// An unterminated class is no class (the caller treats "[" literally).
std::optional<bool> match_class(std::string_view p, std::size_t i, char c, std::size_t& next) {
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
  while (i < p.size() && (first || p[i] != ']')) {
    first = false;
    char lo = p[i];
    if (lo == '\\' && i + 1 < p.size()) lo = p[++i];
    ++i;
    char hi = lo;
    // A "-" right before the closing "]" is a plain member, so "[a-]" holds "a" and "-", while
    // "[a-c]" is a range.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      hi = p[i + 1];
      // Moves i onto the backslash, so that the step of two below ends past the escaped character.
      if (hi == '\\' && i + 2 < p.size()) hi = p[++i + 1];
      i += 2;
    }
    // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    // The scan goes on after a hit because the closing "]" must still be found.
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi)) {
      matched = true;
    }
  }
  if (i >= p.size()) return std::nullopt;
  next = i + 1;
  return matched != negate;
}

// Walks pattern and text together, using one byte of text for each literal, "?" or class. A star
// instead tries the pattern behind it, by recursion, at successive splits of the remaining text.
bool wild(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0;
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      const bool at_segment_start = pi == 0 || p[pi - 1] == '/';
      std::size_t end = pi;
      while (end < p.size() && p[end] == '*') ++end;
      // Two or more stars cross folders only when they fill a whole path segment; in "a**b" they
      // act like a single "*".
      const bool double_star =
          end - pi >= 2 && at_segment_start && (end == p.size() || p[end] == '/');
      std::string_view rest = p.substr(end);
      if (double_star) {
        if (rest.empty()) return true;  // trailing "/**": everything inside
        // "**/" also matches no folder at all.
        if (wild(rest.substr(1), t.substr(ti))) return true;
      } else if (rest.empty()) {
        return t.substr(ti).find('/') == std::string_view::npos;
      }
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (wild(rest, t.substr(k))) return true;
        if (!double_star && k < t.size() && t[k] == '/') break;
      }
      return false;
    }
    // Checked after the star branch, because a star may match nothing at the end of the text.
    if (ti >= t.size()) return false;
    if (c == '?') {
      if (t[ti] == '/') return false;
      ++pi;
      ++ti;
      continue;
    }
    if (c == '[') {
      std::size_t next = 0;
      if (auto m = match_class(p, pi + 1, t[ti], next)) {
        // Even a negated class such as "[!a]" refuses "/".
        if (!*m || t[ti] == '/') return false;
        pi = next;
        ++ti;
        continue;
      }
    }
    char literal = c;
    // A backslash that ends the pattern has nothing to escape and matches itself.
    if (c == '\\' && pi + 1 < p.size()) literal = p[++pi];
    if (t[ti] != literal) return false;
    ++pi;
    ++ti;
  }
  return ti == t.size();
}

// Removes trailing blanks unless escaped with a backslash.
std::string_view trim_trailing_blanks(std::string_view line) {
  while (!line.empty() && line.back() == ' ') {
    std::size_t backslashes = 0;
    // One backslash before the blank is an odd count, so the blank is escaped and stays. Two
    // escape each other, and the blank goes.
    for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break;
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) { return wild(pattern, text); }

std::optional<IgnoreFile::Pattern> IgnoreFile::parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_trailing_blanks(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  Pattern p;
  if (line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  // Tested after the trailing slash is gone but before the leading one is: "build/" can match at
  // any depth, "/build" only directly under the root.
  p.anchored = line.find('/') != std::string_view::npos;
  if (!line.empty() && line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return std::nullopt;
  p.glob = std::string(line);
  return p;
}

IgnoreFile::IgnoreFile(std::string_view text, std::filesystem::path root)
    : root_(std::move(root)) {
  while (!text.empty()) {
    const auto feed = text.find('\n');
    if (auto p = parse_line(text.substr(0, feed))) patterns_.push_back(std::move(*p));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
}

std::optional<IgnoreFile> IgnoreFile::load(const std::filesystem::path& file,
                                           std::filesystem::path root) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return IgnoreFile(text, std::move(root));
}

IgnoreMatch IgnoreFile::match(const std::filesystem::path& path, bool is_dir) const {
  if (patterns_.empty()) return IgnoreMatch::None;
  const std::string& full = path.native();
  const std::string& root = root_.native();
  std::string_view relative = full;
  // The prefix must end at a separator, or root "/a/b" would also claim "/a/bc/x". A path outside
  // the root is matched as given.
  if (!root.empty() && full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
      (root.back() == '/' || full[root.size()] == '/')) {
    relative.remove_prefix(root.size());
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  }
  const auto slash = relative.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // Runs from the last pattern back, so the first hit is the verdict: with "*.log" followed by
  // "!keep.log", keep.log is whitelisted.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    // A file inside such a folder gets no verdict from this pattern; only a query for the folder
    // itself does.
    if (it->dir_only && !is_dir) continue;
    if (wild(it->glob, it->anchored ? relative : base)) {
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

}  // namespace vorl::core::code_analyzer
