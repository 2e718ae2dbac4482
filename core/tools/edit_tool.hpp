// The "edit" tool: search-and-replace entries applied in order to one file
// inside the allowed roots, or only checked when the call is a dry run.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tools/tool.hpp"

namespace vorl::core::tools {

struct TextEdit {
  std::string old_text;
  std::string new_text;
};

// Applies `edits` in order to `text`, each to the first place its `old_text`
// occurs in what the entries before it produced. Line ends are compared as
// line feeds, and the result keeps the text's own line ends (CR LF stays CR
// LF). Fails with the tool's text when an `old_text` is not found.
[[nodiscard]] std::expected<std::string, ToolFailure> apply_edits(
    std::string_view text, const std::vector<TextEdit>& edits);

// Immutable; any number of calls may run at once.
class EditTool final : public Tool {
 public:
  explicit EditTool(std::filesystem::path cwd) : cwd_(std::move(cwd)) {}

  [[nodiscard]] std::string_view name() const override { return "edit"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;

  [[nodiscard]] const std::filesystem::path& cwd() const { return cwd_; }

 private:
  std::filesystem::path cwd_;
};

}  // namespace vorl::core::tools
