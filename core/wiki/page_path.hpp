// The text rules of wiki paths, applied before anything is opened: which
// page paths leave the wiki, which names are pages, and the last component
// of an ingest source.
#pragma once

#include <optional>
#include <string_view>

namespace vorl::core::wiki {

// Whether `rel`, taken relative to the wiki root, is absolute (a leading "/"
// or "\", or a drive prefix such as "C:") or has ".." components that climb
// above the root when applied in order. "\" counts as a separator here, so a
// path written for either platform is judged the same.
[[nodiscard]] bool leaves_wiki(std::string_view rel);

// Whether `name` has the extension "md" exactly: the part after its last ".",
// when that dot is not its first character (".md" has no extension).
[[nodiscard]] bool has_md_extension(std::string_view name);

// `name` without its extension (the part before the last "."), for a name
// that has one; the whole name otherwise.
[[nodiscard]] std::string_view file_stem(std::string_view name);

// The name an ingest copy is named after: "docs/" and "docs/." give "docs";
// "/", "." and a path ending in ".." have none.
[[nodiscard]] std::optional<std::string_view> last_component(std::string_view path);

}  // namespace vorl::core::wiki
