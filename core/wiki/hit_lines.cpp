// Formatting of the tool's search and backlink answers.
#include "core/wiki/hit_lines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>

#include "base/utf8.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

// `path` relative to `root` when every component of `root` starts it.
std::optional<fs::path> relative_to(const fs::path& path, const fs::path& root) {
  // Both paths are walked in step by whole components, so /wiki2/a.md does not count as lying
  // under /wiki. Only the text is compared; links and ".." are not resolved.
  auto in_path = path.begin();
  for (auto in_root = root.begin(); in_root != root.end(); ++in_root, ++in_path) {
    if (in_root->empty()) continue;  // a trailing separator of the root
    // The end is tested first, since a path shorter than the root has no component left to read.
    if (in_path == path.end() || *in_path != *in_root) return std::nullopt;
  }
  fs::path rest;
  // With the root /w, /w/raw/a.md leaves raw/a.md.
  for (; in_path != path.end(); ++in_path) rest /= *in_path;
  return rest;
}

std::string line_list(const std::vector<std::uint64_t>& lines) {
  return fmt::format("[{}]", fmt::join(lines, ", "));
}

}  // namespace

// Different broken names can give the same text, so the result is for showing, not for opening a
// file.
std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

std::vector<std::string> format_search_hit_lines(const std::vector<WikiSearchHit>& hits,
                                                 const fs::path& root) {
  std::vector<std::string> out;
  out.reserve(hits.size());
  for (const WikiSearchHit& hit : hits) {
    const auto relative = relative_to(hit.path, root);
    const fs::path shown = relative ? *relative : hit.path.filename();
    // One string holds both rows of a hit; the brackets around the line numbers come from
    // line_list.
    out.push_back(fmt::format("📄 {} (lines: {})\n   {}", path_text(shown),
                              line_list(hit.matching_lines), hit.preview));
  }
  return out;
}

std::vector<std::string> format_backlink_lines(const std::vector<Backlink>& backlinks) {
  std::vector<std::string> out;
  out.reserve(backlinks.size());
  for (const Backlink& link : backlinks) {
    // Made a path only to take its last component, so notes/a.md and old/a.md both show as a.md.
    const fs::path page(link.source_path);
    out.push_back(fmt::format("📄 {} (line {}): {}", path_text(page.filename()),
                              link.source_line, link.context));
  }
  return out;
}

}  // namespace vorl::core::wiki
