// The wiki commands over core/wiki, each with its own error texts.
#include "app/commands/wiki/wiki_commands.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "app/commands/args.hpp"
#include "base/os_error.hpp"
#include "base/try.hpp"
#include "core/config/home.hpp"
#include "core/config/wiki_dirs.hpp"
#include "core/wiki/blocks.hpp"
#include "core/wiki/compile_prompt.hpp"
#include "core/wiki/entry_lists.hpp"
#include "core/wiki/hit_lines.hpp"
#include "core/wiki/ingest.hpp"
#include "core/wiki/page_files.hpp"
#include "core/wiki/page_path.hpp"
#include "core/wiki/search.hpp"
#include "core/wiki/stats.hpp"
#include "core/wiki/wiki_clock.hpp"
#include "core/wiki/wiki_json.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;
namespace wiki = core::wiki;

// Turns the page's command input into calls on core/wiki and the outcome into a reply: a JSON
// string, JSON text that is already serialised, null, or an error text. Handlers that take
// arguments read them before forming the root, so a bad argument is reported ahead of a missing
// home. VORL_TRY leaves the handler with the error at the first step that fails, so the lines
// after it can rely on a value. Lookups that find nothing answer with an empty list or null, while
// a missing page or folder is an error worded here.
template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(fmt::format(format, std::forward<Args>(args)...));
}

// Turns the absent root into the fixed no-home message, so that handlers can pass it on through
// VORL_TRY like other errors.
std::expected<fs::path, std::string> wiki_root() {
  auto root = core::config::find_wiki_root_dir();
  if (!root) return std::unexpected(std::string(core::config::kNoHomeMessage));
  return *root;
}

// The text becomes a JSON string, so it reaches the page quoted and escaped.
CommandReply text_reply(std::string text) { return CommandValue(nlohmann::json(std::move(text))); }
// For text that is already JSON. Passing it on as text keeps the key order its writer chose, such
// as name, path, is_dir; a parsed nlohmann::json object would sort the keys and put is_dir first.
CommandReply json_text(std::string text) { return CommandValue(JsonText{std::move(text)}); }

std::string ingest_error_text(const wiki::IngestError& error) {
  switch (error.kind) {
    // Shares the text after the switch with CopyFile.
    case wiki::IngestFailure::SourceMissing:
      break;
    case wiki::IngestFailure::CreateRaw:
      return fmt::format("Failed to create raw directory: {}", error.reason);
    case wiki::IngestFailure::InvalidName:
      return "Invalid file name";
    case wiki::IngestFailure::CopyFolder:
      // The tree error is dereferenced unchecked, so an IngestError of kind CopyFolder must carry
      // one.
      return fmt::format("Failed to copy directory: {}", wiki::copy_tree_reason(*error.tree));
    case wiki::IngestFailure::CopyFile:
      break;
  }
  return fmt::format("Failed to copy file: {}", error.reason);
}

}  // namespace

CommandReply wiki_root_command(const CommandInput&) {
  const fs::path root = VORL_TRY(wiki_root());
  return text_reply(wiki::path_text(root));
}

CommandReply wiki_list_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const fs::path root = VORL_TRY(wiki_root());
  auto entries = wiki::list_wiki_entries(root, path);
  if (!entries) {
    // The second argument is the wording for a path that isn't there; other failures, such as
    // listing a file as if it were a folder, get their text from list_failure_text.
    return std::unexpected(
        wiki::list_failure_text(entries.error(), fmt::format("Wiki path not found: {}", path)));
  }
  return json_text(wiki::wiki_entries_to_json(*entries));
}

CommandReply wiki_read_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const fs::path root_path = VORL_TRY(wiki_root());
  auto root = wiki::WikiRoot::open(root_path);
  // A root that can't be opened is reported as a missing page, whatever the cause, so reading
  // before the wiki exists gives the ordinary not-found answer.
  if (!root) return fail("Wiki page not found: {}", path);
  auto text = wiki::read_page(*root, path);
  if (text) return text_reply(std::move(*text));
  // Missing also covers paths that lead out of the wiki, so "../outside.md" gets the same answer
  // as a page that doesn't exist. Other failures carry their reason.
  if (text.error().kind == wiki::PageReadFailure::Missing) {
    return fail("Wiki page not found: {}", path);
  }
  return fail("Failed to read wiki page: {}", text.error().reason);
}

CommandReply wiki_write_command(const CommandInput& in) {
  const std::string path = VORL_TRY(read_text(in, "path"));
  const std::string content = VORL_TRY(read_text(in, "content"));
  const fs::path root = VORL_TRY(wiki_root());
  auto written = wiki::write_page_under(root, path, content);
  if (!written) {
    return std::unexpected(
        wiki::page_write_failure_text(written.error(), "Failed to write wiki page", path));
  }
  // A default-constructed json is null, which is what the page receives when there is nothing to
  // return.
  return CommandValue(nlohmann::json());
}

CommandReply wiki_search_command(const CommandInput& in) {
  const std::string query = VORL_TRY(read_text(in, "query"));
  const fs::path root = VORL_TRY(wiki_root());
  return json_text(wiki::search_hits_to_json(wiki::search_wiki(root, query)));
}

CommandReply wiki_new_daily_command(const CommandInput& in) {
  const std::string content = VORL_TRY(read_text(in, "content"));
  const fs::path root = VORL_TRY(wiki_root());
  // Read once and used for both the note and the reply path. Two readings could fall on either
  // side of midnight and return the path of a note that was not created.
  const std::tm today = wiki::local_now();
  auto created = wiki::create_daily_note(root, today, content);
  if (!created) {
    // The caller gives no page path here, so "daily" takes its place in the error text.
    return std::unexpected(
        wiki::page_write_failure_text(created.error(), "Failed to create daily note", "daily"));
  }
  return text_reply(wiki::path_text(wiki::daily_note_path(root, today)));
}

CommandReply wiki_backlinks_command(const CommandInput& in) {
  const std::string id = VORL_TRY(read_text(in, "id"));
  const fs::path root = VORL_TRY(wiki_root());
  // The index covers the whole wiki and is built again for this one lookup, so edits made since
  // the last call are seen.
  const wiki::BacklinkIndex index = wiki::find_backlinks(root);
  const auto found = index.find(id);
  // An id that nothing refers to is no error and gives an empty list.
  return json_text(wiki::backlinks_to_json(found == index.end() ? std::vector<wiki::Backlink>{}
                                                                : found->second));
}

CommandReply wiki_ingest_command(const CommandInput& in) {
  const std::string source = VORL_TRY(read_text(in, "sourcePath"));
  // Checked before the root is formed, so a mistyped source gets its own message instead of a copy
  // error.
  if (!wiki::source_exists(source)) return fail("Source path does not exist: {}", source);
  const fs::path root = VORL_TRY(wiki_root());
  auto copied = wiki::ingest_into_raw(root, source);
  if (!copied) return std::unexpected(ingest_error_text(copied.error()));
  return text_reply(wiki::path_text(*copied));
}

CommandReply wiki_list_raw_command(const CommandInput&) {
  const fs::path root = VORL_TRY(wiki_root());
  auto files = wiki::list_raw_files(root);
  if (!files) {
    // Only failures on a single entry go to the shared wording, which is why the not-found text is
    // left empty. Failures on the folder itself get the raw-directory text with the system's
    // reason.
    if (files.error().kind == wiki::ListFailure::ReadEntry) {
      return std::unexpected(wiki::list_failure_text(files.error(), {}));
    }
    return fail("Failed to read raw directory: {}", base::os_error_text(files.error().err));
  }
  return json_text(wiki::raw_files_to_json(*files));
}

CommandReply wiki_stats_command(const CommandInput&) {
  const fs::path root = VORL_TRY(wiki_root());
  const wiki::WikiStats stats = VORL_TRY(wiki::scan_wiki_stats(root));
  return json_text(core::session::wiki_status_to_json(stats));
}

CommandReply wiki_block_info_command(const CommandInput& in) {
  const std::string id = VORL_TRY(read_text(in, "id"));
  const fs::path root = VORL_TRY(wiki_root());
  const wiki::BlockIndex index = wiki::build_block_index(root);
  const auto found = index.find(id);
  // The pointer leads into the local index, so the JSON text has to be finished before this
  // function returns. An unknown id passes nullptr and the page receives null.
  return json_text(wiki::block_info_to_json(found == index.end() ? nullptr : &found->second));
}

CommandReply wiki_compile_prompt_command(const CommandInput&) {
  const fs::path root = VORL_TRY(wiki_root());
  // The prompt's figures come from the same scan as wiki_stats, so both count the wiki in the same
  // way.
  const wiki::WikiStats stats = VORL_TRY(wiki::scan_wiki_stats(root));
  return text_reply(wiki::compile_prompt_text(stats));
}

}  // namespace vorl::app::commands
