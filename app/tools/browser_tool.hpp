// The "browser" tool: the model drives the browser panel, one action a call
// (open, snapshot, click, fill, readings, history, scroll, waits). The view
// is created and shown on the first call that finds none.
#pragma once

#include <string_view>

#include "core/tools/tool.hpp"

namespace vorl::app::tools {

// Stateless; every instance acts on the one panel view.
class BrowserTool final : public core::tools::Tool {
 public:
  [[nodiscard]] std::string_view name() const override { return "browser"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] core::tools::ToolResult execute(nlohmann::json arguments, base::CancelToken token) const override;
};

}  // namespace vorl::app::tools
