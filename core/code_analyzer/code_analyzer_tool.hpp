// The code_analyzer tool: walks a path, analyses every source file and
// returns the sections the action asks for, cut to the caller's limits, as
// one pretty-printed JSON document.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/code_analyzer/project_walk.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::code_analyzer {

// Whether `action` puts `section` into the document; unknown actions
// (compared exactly) behave like "analyze".
[[nodiscard]] bool include_section(std::string_view action, std::string_view section);

// The tool's failures that carry another component's error text.
[[nodiscard]] tools::ToolFailure current_dir_error(const std::error_code& error);
[[nodiscard]] tools::ToolFailure detect_files_error(const WalkError& error);
// The document writer cannot fail; kept for a writer that can.
[[nodiscard]] tools::ToolFailure serialize_result_error(std::string_view writer_error);

class CodeAnalyzerTool final : public tools::Tool {
 public:
  // The first tool made in a process checks the built-in grammars' ABI
  // versions and logs an error for one the core cannot load (its files
  // would then yield no records).
  CodeAnalyzerTool();
  explicit CodeAnalyzerTool(WalkOptions walk_options);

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
