// The wiki tool's nine actions and their texts.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/wiki/wiki_tool.hpp"

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "core/config/home.hpp"
#include "core/tools/path_utils.hpp"
#include "core/wiki/blocks.hpp"
#include "core/wiki/folder_listing.hpp"
#include "core/wiki/hit_lines.hpp"
#include "core/wiki/ingest.hpp"
#include "core/wiki/page_files.hpp"
#include "core/wiki/page_path.hpp"
#include "core/wiki/search.hpp"
#include "core/wiki/stats.hpp"
#include "core/wiki/wiki_clock.hpp"

namespace vorl::core::wiki {
namespace {

namespace fs = std::filesystem;

ActionOutcome done(std::string text) { return {std::move(text), false}; }
ActionOutcome failed(std::string text) { return {std::move(text), true}; }

// For fixed format strings with arguments. A finished text goes to the plain overload above, so
// braces in an error reason stay as they are.
template <class... Args>
ActionOutcome failed(fmt::format_string<Args...> format, Args&&... args) {
  return failed(fmt::format(format, std::forward<Args>(args)...));
}

std::string page_not_found(std::string_view path) {
  // Doubled braces print as single ones; only the lone pair takes the path.
  return fmt::format(
      "Page not found: {}\n\nTry searching for it first with wiki({{action: \"search\", query: "
      "\"...\"}})",
      path);
}

std::string list_line(const ListedEntry& entry) {
  // File names can hold any bytes, so they are made valid UTF-8 before they enter the answer.
  if (entry.is_dir) return fmt::format("📁 {}/", base::to_valid_utf8(entry.name));
  return fmt::format("📄 {}", base::to_valid_utf8(file_stem(entry.name)));
}

ActionOutcome tree_copy_failure(const CopyTreeError& error) {
  using Step = CopyTreeError::Step;
  const std::string reason = copy_tree_reason(error);
  switch (error.step) {
    case Step::CreateFolder:
      return failed("Failed to create directory: {}", reason);
    case Step::ReadFolder:
      return failed("Failed to read directory: {}", reason);
    case Step::ReadEntry:
      return failed("Failed to read entry: {}", reason);
    case Step::CopyFile:
      return failed("Failed to copy file: {}", reason);
    // This reason is a full sentence for the user by itself, so it gets no prefix.
    case Step::TargetInsideSource:
      return failed(reason);
  }
  // Reached only by a step outside the cases above; it keeps every path returning an outcome.
  return failed(reason);
}

// Turns a failed ingest into the text the user sees. Kinds without a text of their own fall
// through to the bare reason at the end.
ActionOutcome ingest_failure(const IngestError& error) {
  switch (error.kind) {
    case IngestFailure::SourceMissing:
      break;  // reported by the caller, with its path
    case IngestFailure::CreateRaw:
      return failed("Failed to create directory: {}", error.reason);
    case IngestFailure::InvalidName:
      return failed("Invalid file name");
    case IngestFailure::CopyFolder:
      // Relies on CopyFolder errors always carrying their tree error; an empty one must not reach
      // this dereference.
      return tree_copy_failure(*error.tree);
    case IngestFailure::CopyFile:
      return failed("Failed to copy: {}", error.reason);
  }
  return failed(error.reason);
}

}  // namespace

std::string daily_note_template(const std::tm& date) {
  return fmt::format("# Daily Note: {}\n\n## Today\n\n- \n\n## Tomorrow\n\n- \n", date_text(date));
}

ActionOutcome list_action(const fs::path& root_path, std::string_view folder) {
  auto root = WikiRoot::open(root_path);
  // A folder that leads out of the wiki gets the same answer as a missing root, and is refused
  // before anything is listed.
  if (!root || leaves_wiki(folder)) return failed("Path not found: {}", folder);
  auto entries = list_folder(*root, folder, EntryDetail::Types);
  if (!entries) {
    return failed(list_failure_text(entries.error(), fmt::format("Path not found: {}", folder)));
  }
  std::vector<std::string> lines;
  for (const ListedEntry& entry : *entries) {
    // Other files are dropped silently, so a folder holding only notes.txt answers "No entries
    // found."
    if (entry.is_dir || has_md_extension(entry.name)) lines.push_back(list_line(entry));
  }
  if (lines.empty()) return done("No entries found.");
  // Sorts the finished lines, icon included. The folder icon (U+1F4C1) comes before the page icon
  // (U+1F4C4) in UTF-8, so folders lead and names are ordered bytewise within each group.
  std::sort(lines.begin(), lines.end());
  return done(fmt::format("{}", fmt::join(lines, "\n")));
}

ActionOutcome read_action(const fs::path& root_path, std::string_view path) {
  auto root = WikiRoot::open(root_path);
  // A wiki that cannot be opened answers like a missing page, search hint included.
  if (!root) return failed(page_not_found(path));
  auto text = read_page(*root, path);
  if (text) return done(std::move(*text));
  // Only a missing page gets the search hint; other failures give their reason.
  if (text.error().kind == PageReadFailure::Missing) return failed(page_not_found(path));
  return failed("Failed to read: {}", text.error().reason);
}

ActionOutcome write_action(const fs::path& root, std::string_view path, std::string_view content) {
  auto written = write_page_under(root, path, content);
  if (written) return done(fmt::format("OK: wrote {}", path));
  return failed(page_write_failure_text(written.error(), "Failed to write", path));
}

ActionOutcome search_action(const fs::path& root, std::string_view query) {
  const auto lines = format_search_hit_lines(search_wiki(root, query), root);
  // Finding nothing is a successful answer, not a failure.
  if (lines.empty()) return done("No results found.");
  return done(fmt::format("{}", fmt::join(lines, "\n")));
}

ActionOutcome new_daily_action(const fs::path& root) {
  // The clock is read once for the path, the file and its heading, so a midnight passing in
  // between cannot make them disagree.
  const std::tm today = local_now();
  const std::string path = path_text(daily_note_path(root, today));
  auto created = create_daily_note(root, today, daily_note_template(today));
  if (!created)
    return failed(page_write_failure_text(created.error(), "Failed to create daily", "daily"));
  // An existing note is a success, and the answer still tells the path.
  if (*created == DailyNote::AlreadyThere) return done("Daily note already exists: " + path);
  return done(path);
}

ActionOutcome format_wiki_stats(const fs::path& root) {
  auto stats = count_wiki(root);
  // Takes the error from count_wiki directly, so a failure in raw also reads "directory" here,
  // unlike in scan_wiki_stats.
  if (!stats) return failed("Failed to read directory: {}", base::os_error_text(stats.error().err));
  return done(fmt::format(
      "Wiki Statistics\n==============\ndaily: {}\nconcepts: {}\nsources: {}\npages: {}\nraw: "
      "{}\nblock_ids: {}\n",
      stats->daily_notes, stats->concepts, stats->sources, stats->pages, stats->raw_files,
      stats->total_block_ids));
}

ActionOutcome ingest_file(const fs::path& root, std::string_view path) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  fs::path source(path);
  if (!source.is_absolute()) {
    // The lookup error matters only for a relative path, which has nothing to be joined to without
    // the current folder.
    if (ec) return failed("Failed to get current directory: {}", base::os_error_text(ec.value()));
    // From /work, "notes/a.md" becomes /work/notes/a.md, so the checks below see an absolute path.
    source = cwd / source;
  }
  // Must come before the existence check: a path that is not allowed gets the same answer whether
  // or not it exists.
  if (!tools::is_path_allowed(source, cwd, config::find_home_dir())) {
    return failed(std::string(tools::kPathNotAllowed));
  }
  // Checked here so that the text can quote the path as the user typed it, not the joined one.
  if (!source_exists(source)) return failed("Source path does not exist: {}", path);
  auto copied = ingest_into_raw(root, source);
  if (!copied) return ingest_failure(copied.error());
  return done(path_text(*copied));
}

ActionOutcome format_backlinks(const fs::path& root, std::string_view id) {
  const BacklinkIndex index = find_backlinks(root);
  const auto found = index.find(std::string(id));
  // An identifier that is unknown and one with an empty list answer alike, as a success;
  // format_block_info treats an unknown block as a failure.
  if (found == index.end() || found->second.empty())
    return done(fmt::format("No backlinks found for {}", id));
  return done(fmt::format("{}", fmt::join(format_backlink_lines(found->second), "\n")));
}

ActionOutcome format_block_info(const fs::path& root, std::string_view id) {
  // The index is built anew for each call, so the line and preview reflect the files as they are
  // now.
  const BlockIndex index = build_block_index(root);
  const auto found = index.find(std::string(id));
  if (found == index.end()) return failed("Block not found: {}", id);
  const BlockInfo& block = found->second;
  return done(fmt::format("ID: {}\nPath: {}\nLine: {}\nPreview: {}", block.id,
                          path_text(block.path), block.line, block.content_preview));
}

}  // namespace vorl::core::wiki
