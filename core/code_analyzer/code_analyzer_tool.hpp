// The code_analyzer tool: walks a path, analyses every source file and
// returns the sections the action asks for, cut to the caller's limits, as
// one pretty-printed JSON document.
#pragma once

#include <filesystem>

#include "core/code_analyzer/project_walk.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::code_analyzer {

// Whether `action` puts `section` into the document; unknown actions
// (compared exactly) behave like "analyze".
[[nodiscard]] bool include_section(std::string_view action, std::string_view section);

class CodeAnalyzerTool final : public tools::Tool {
 public:
  CodeAnalyzerTool() = default;
  explicit CodeAnalyzerTool(WalkOptions walk_options) : walk_options_(std::move(walk_options)) {}

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override;
  // Looks at the token between files; a cancelled call fails with
  // "Analysis cancelled".
  [[nodiscard]] tools::ToolResult execute(nlohmann::json arguments,
                                          base::CancelToken token) const override;

 private:
  WalkOptions walk_options_;
};

}  // namespace vorl::core::code_analyzer
