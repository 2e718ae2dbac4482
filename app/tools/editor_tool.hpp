// The "editor" tool: the model opens and closes files in the window's editor
// tab. Each call becomes one `editor_state_changed` event for the page and a
// short answer for the model; the file's text goes to the page only.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/tools/tool.hpp"

namespace vorl::app::tools {

inline constexpr const char* kEditorEvent = "editor_state_changed";

// The whole text goes into the page, so a larger file is refused.
inline constexpr std::size_t kEditorMaxBytes = 8 * 1024 * 1024;

// The editor's language for a path, by its extension (lower-cased):
// "typescript", "cpp", …, "plaintext" when none matches. A name whose only
// dot leads it (".gitignore") has no extension.
[[nodiscard]] std::string editor_language_for_path(std::string_view path);

// The whole regular file at `path` as UTF-8 text, or the reason it cannot
// be: the system's text, "not a regular file", "file too large (…)" past
// kEditorMaxBytes, or "stream did not contain valid UTF-8". A FIFO or a
// device is refused before anything is read.
[[nodiscard]] std::expected<std::string, std::string> read_editor_text(
    const std::filesystem::path& path);

// Stateless; the window is reached through the stored application handle
// at each call.
class EditorTool final : public core::tools::Tool {
 public:
  [[nodiscard]] std::string_view name() const override { return "editor"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  // Nothing is emitted for a call that fails.
  [[nodiscard]] core::tools::ToolResult execute(nlohmann::json arguments,
                                                base::CancelToken token) const override;
};

}  // namespace vorl::app::tools
