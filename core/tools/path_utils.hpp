// Path rules of the file tools: "~" expansion, resolving a tool's path text
// against its working folder, and the allowed-root test of the writing tools.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/tools/tool.hpp"

namespace vorl::core::tools {

inline constexpr std::string_view kPathNotAllowed =
    "Path must be within the user home directory or current directory's parent directory";

// Refuses the path text of argument `name` when it holds a NUL byte, which
// every system call would take for its end and so reach another file:
// "<name> must not contain a NUL byte".
[[nodiscard]] std::expected<void, ToolFailure> check_path_text(std::string_view name,
                                                               std::string_view text);

// "~" and "~/rest" become the home folder (joined with rest); anything else,
// or no known home folder, leaves the path as it is.
[[nodiscard]] std::filesystem::path expand_tilde(const std::filesystem::path& path);

// The full path for a tool's path text: "~" expanded, an absolute text kept
// as given, a relative one joined to `cwd` and folded lexically. Never fails.
[[nodiscard]] std::filesystem::path resolve_path(std::string_view text,
                                                 const std::filesystem::path& cwd);

// `path` (absolute) with every symlink resolved and "." and ".." folded. A
// part that does not exist yet is kept as text and folded lexically, so a
// file about to be created resolves through its nearest existing parent.
// None only when symlinks loop.
[[nodiscard]] std::optional<std::filesystem::path> canonical_path(
    const std::filesystem::path& path);

// Whether `path` lies inside the home folder or the parent of `cwd` (`cwd`
// itself when that parent is "/"), compared on canonical paths by whole
// components. "/" is never a root.
[[nodiscard]] bool is_path_allowed(const std::filesystem::path& path,
                                   const std::filesystem::path& cwd,
                                   const std::optional<std::filesystem::path>& home);

// For the writing tools: the canonical form of `text` ("~" expanded, joined
// to `cwd` when relative), which is the path to open, or the refusal when it
// lies outside the allowed roots.
[[nodiscard]] std::expected<std::filesystem::path, ToolFailure> resolve_writable_path(
    std::string_view text, const std::filesystem::path& cwd);

}  // namespace vorl::core::tools
