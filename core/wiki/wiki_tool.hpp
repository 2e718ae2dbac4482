// The "wiki" tool: the model lists, reads, writes, searches, ingests and
// inspects the wiki through one tool whose `action` argument picks one of
// nine actions. Every call finds the root afresh; nothing is held between
// calls.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/tools/tool.hpp"

namespace vorl::core::wiki {

// What an action yields: a failure reaches the model as "Error: {}".
struct ActionOutcome {
  std::string text;
  bool failure = false;
};

// The nine actions over the wiki at `root`.
[[nodiscard]] ActionOutcome list_action(const std::filesystem::path& root, std::string_view folder);
[[nodiscard]] ActionOutcome read_action(const std::filesystem::path& root, std::string_view path);
[[nodiscard]] ActionOutcome write_action(const std::filesystem::path& root, std::string_view path,
                                         std::string_view content);
[[nodiscard]] ActionOutcome search_action(const std::filesystem::path& root,
                                          std::string_view query);
[[nodiscard]] ActionOutcome new_daily_action(const std::filesystem::path& root);
[[nodiscard]] ActionOutcome format_wiki_stats(const std::filesystem::path& root);
// `path` absolute, or relative to the process's working folder; it must lie
// inside the allowed roots, since the model reads the copy back.
[[nodiscard]] ActionOutcome ingest_file(const std::filesystem::path& root, std::string_view path);
[[nodiscard]] ActionOutcome format_backlinks(const std::filesystem::path& root,
                                             std::string_view id);
[[nodiscard]] ActionOutcome format_block_info(const std::filesystem::path& root,
                                              std::string_view id);

// The text of a new daily note for its date.
[[nodiscard]] std::string daily_note_template(const std::tm& date);

// The argument schema, built afresh.
[[nodiscard]] nlohmann::json wiki_tool_schema();

// Stateless: any number of calls may run at once.
class WikiTool final : public tools::Tool {
 public:
  [[nodiscard]] std::string_view name() const override { return "wiki"; }
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] nlohmann::json parameters() const override { return wiki_tool_schema(); }
  // An absent or unknown action, or an absent required argument, is an
  // error; every action's outcome, failures included, is one text block.
  [[nodiscard]] tools::ToolResult execute(nlohmann::json arguments,
                                          base::CancelToken token) const override;
};

}  // namespace vorl::core::wiki
