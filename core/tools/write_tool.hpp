// The "write" tool: replaces a file's whole content (creating the file and
// its missing parent folders) inside the allowed roots.
#pragma once

#include <filesystem>

#include "core/tools/tool.hpp"

namespace vorl::core::tools {

// Immutable; any number of calls may run at once.
class WriteTool final : public Tool {
 public:
  explicit WriteTool(std::filesystem::path cwd) : cwd_(std::move(cwd)) {}

  [[nodiscard]] std::string_view name() const override { return "write"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;

  [[nodiscard]] const std::filesystem::path& cwd() const { return cwd_; }

 private:
  std::filesystem::path cwd_;
};

}  // namespace vorl::core::tools
