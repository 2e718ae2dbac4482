// Lexical path rules; nothing here looks at the disk.
#include "core/wiki/page_path.hpp"

namespace vorl::core::wiki {
namespace {

// Judges paths as plain text, by walking components or searching for the last dot or slash.
// leaves_wiki splits at both slashes, while last_component splits at "/" alone. The two extension
// functions share extension_dot, so they agree on which names have one.
bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string_view::npos;
  return dot;
}

}  // namespace

bool leaves_wiki(std::string_view rel) {
  if (!rel.empty() && is_separator(rel.front())) return true;
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return true;
  std::size_t depth = 0;
  std::size_t start = 0;
  // `depth` counts the folders below the root. "a/b/../../.." goes 1, 2, 1, 0, and the last ".."
  // finds 0 and leaves. Empty parts and "." change nothing.
  while (start <= rel.size()) {
    std::size_t end = start;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    const std::string_view part = rel.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return true;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

bool has_md_extension(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  return dot != std::string_view::npos && name.substr(dot + 1) == "md";
}

std::string_view file_stem(std::string_view name) {
  const std::size_t dot = extension_dot(name);
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Endings are stripped in turns, since removing "/." can bare another slash: "docs//." becomes
// "docs/", then "docs". The size checks keep "/" from shrinking to nothing.
std::optional<std::string_view> last_component(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace vorl::core::wiki
