// The "edit" tool: search-and-replace entries applied in order to one file
// inside the allowed roots, or only checked when the call is a dry run.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tools/core_tool.hpp"

namespace vorl::core::tools {

struct TextEdit {
  std::string old_text;
  std::string new_text;
};

// Applies `edits` in order to `text`, each to the first place its `old_text`
// occurs in what the entries before it produced. Line ends are compared as
// line feeds; bytes outside the replaced places stay as they were, and a
// replacement takes the text's line end (CR LF when its first line ends so).
// Fails with the tool's text when an `old_text` is not found.
[[nodiscard]] std::expected<std::string, ToolFailure> apply_edits(
    std::string_view text, const std::vector<TextEdit>& edits);

class EditTool final : public CoreTool {
 public:
  explicit EditTool(std::filesystem::path cwd);

  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;
};

}  // namespace vorl::core::tools
