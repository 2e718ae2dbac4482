// A session branch as one self-contained HTML page: inline style and script,
// the records embedded as JSON, and a Content-Security-Policy that lets the
// page run only its own script and style and load nothing at all.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config/core_error.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/export/export_rows.hpp"

namespace vorl::core::session {

// &, <, >, " and ' as character references.
[[nodiscard]] std::string escape_html(std::string_view text);

// `json` with every "<" written as \u003c, so no text can close the script
// element or open a comment inside it; the values it reads are unchanged.
[[nodiscard]] std::string escape_json_for_script(std::string_view json);

// The CSP source of an inline element's text: 'sha256-<base64>'.
[[nodiscard]] std::string csp_hash_source(std::string_view element_text);

// The page; titled with the header's name, else its id. Never fails.
[[nodiscard]] std::string export_session_html(const ExportHeader& header,
                                              std::span<const ExportMessage> rows);

// Exports a branch given as its path (root first): rows, a header stamped
// now, the page written whole to `output` (replacing a file there; the
// folder must exist, else Io). Returns the number of rows and logs it.
[[nodiscard]] std::expected<std::size_t, CoreError> export_branch_to_file(
    std::string_view session_id, const std::optional<std::string>& session_name,
    std::span<const SessionEntry> path, const std::filesystem::path& output);

}  // namespace vorl::core::session
