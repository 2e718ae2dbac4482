// Dispatch of the wiki tool: the action and its required arguments, then one
// text block with the outcome.
#include "core/wiki/wiki_tool.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/try.hpp"
#include "core/config/home.hpp"
#include "core/config/wiki_dirs.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/path_utils.hpp"

namespace vorl::core::wiki {
namespace {

// A member counts only when it is a JSON string.
std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  // Arguments that are an array or a bare string make every member look absent, so execute answers
  // "action is required" for them.
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

tools::ToolFailure missing(const char* key, std::string_view action) {
  return tools::ToolFailure(fmt::format("{} is required for {} action", key, action));
}

tools::ToolOutput outcome_output(const ActionOutcome& outcome) {
  // A failed action still makes a completed tool call whose text begins with "Error: ";
  // ToolFailure is kept for calls with bad arguments.
  return tools::ToolOutput::text(outcome.failure ? "Error: " + outcome.text : outcome.text);
}

// The order here is the order of the schema's enum. A new name also needs its own branch in
// execute: without one it would reach the last return there and be handled as block-info, with id
// possibly absent.
constexpr std::string_view kActions[] = {"list",  "read",   "write",     "search",    "new-daily",
                                         "stats", "ingest", "backlinks", "block-info"};

bool is_action(std::string_view name) {
  // The comparison is exact and case-sensitive, so "List" is unknown.
  for (const std::string_view action : kActions) {
    if (name == action) return true;
  }
  return false;
}

}  // namespace

nlohmann::json wiki_tool_schema() {
  auto text_property = [](const char* description) {
    return nlohmann::json{{"type", "string"}, {"description", description}};
  };
  nlohmann::json action = text_property("The wiki action to perform");
  nlohmann::json names = nlohmann::json::array();
  // Filled from kActions, the table is_action searches, so the names offered to the model and the
  // names accepted stay the same.
  for (const std::string_view name : kActions) names.push_back(std::string(name));
  action["enum"] = std::move(names);
  // The schema requires action alone, because the other arguments depend on which action is
  // chosen; execute enforces those.
  return nlohmann::json{
      {"type", "object"},
      {"properties",
       {{"action", action},
        {"path", text_property("Path for list/read/write/ingest actions (relative path for wiki "
                               "pages, or file path for ingest)")},
        {"content", text_property("Content for write action (markdown content)")},
        {"query", text_property("Search query for search action")},
        {"id", text_property("Block ID for backlinks/block-info actions")}}},
      {"required", nlohmann::json::array({"action"})},
  };
}

std::string_view WikiTool::description() const { return tools::kWikiDescription; }

tools::ToolResult WikiTool::execute(nlohmann::json args, base::CancelToken) const {
  const auto action = text_arg(args, "action");
  // Argument checks come before the root lookup, so a malformed call gets the same answer whether
  // or not a home folder is found.
  if (!action) return std::unexpected(tools::ToolFailure("action is required"));
  if (!is_action(*action)) {
    return std::unexpected(tools::ToolFailure(fmt::format("Unknown action: {}", *action)));
  }
  const auto path = text_arg(args, "path");
  const auto content = text_arg(args, "content");
  const auto query = text_arg(args, "query");
  const auto id = text_arg(args, "id");
  // These checks are what make the plain dereferences of path, content, query and id in the
  // dispatch below valid. A new action that needs an argument must be added to them.
  if (!path && (*action == "read" || *action == "write" || *action == "ingest")) {
    return std::unexpected(missing("path", *action));
  }
  // Applies to whichever action carries a path, including list, where it is optional, and stats,
  // which ignores it.
  if (path) VORL_TRY(tools::check_path_text("path", *path));
  if (!content && *action == "write") return std::unexpected(missing("content", *action));
  if (!query && *action == "search") return std::unexpected(missing("query", *action));
  if (!id && (*action == "backlinks" || *action == "block-info")) {
    return std::unexpected(missing("id", *action));
  }
  const auto root = config::find_wiki_root_dir();
  if (!root) return outcome_output({std::string(config::kNoHomeMessage), true});
  // Just an absent or non-string path falls back to "daily"; an empty string is passed on as it is
  // and lists the root.
  if (*action == "list") return outcome_output(list_action(*root, path.value_or("daily")));
  if (*action == "read") return outcome_output(read_action(*root, *path));
  if (*action == "write") return outcome_output(write_action(*root, *path, *content));
  if (*action == "search") return outcome_output(search_action(*root, *query));
  if (*action == "new-daily") return outcome_output(new_daily_action(*root));
  if (*action == "stats") return outcome_output(format_wiki_stats(*root));
  if (*action == "ingest") return outcome_output(ingest_file(*root, *path));
  if (*action == "backlinks") return outcome_output(format_backlinks(*root, *id));
  // is_action has already turned away unknown names and the other eight have returned, so
  // block-info is what remains.
  return outcome_output(format_block_info(*root, *id));
}

}  // namespace vorl::core::wiki
