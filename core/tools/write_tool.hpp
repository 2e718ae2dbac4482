// The "write" tool: replaces a file's whole content (creating the file and
// its missing parent folders) inside the allowed roots.
#pragma once

#include <filesystem>

#include "core/tools/core_tool.hpp"

namespace vorl::core::tools {

class WriteTool final : public CoreTool {
 public:
  explicit WriteTool(std::filesystem::path cwd);

  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;
};

}  // namespace vorl::core::tools
