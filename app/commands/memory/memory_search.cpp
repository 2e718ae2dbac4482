// Listing, gathering and searching the memory files.
#include "app/commands/memory/memory_search.hpp"

#include <algorithm>
#include <functional>
#include <filesystem>
#include <system_error>

#include "app/commands/memory/memory_reference.hpp"
#include "base/json/writer.hpp"
#include "base/log.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "core/config/memory.hpp"
#include "core/config/paths.hpp"
#include "core/config/text_file.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Calls `on_line(line, number)` per line until it answers false.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine on_line) {
  std::uint64_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only a "\r" directly before a "\n" belongs to the line end; one that closes the text without
    // a "\n" stays in the line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!on_line(line, ++number)) return;
  }
}

// The raw names of the folder's entries whose extension is exactly "md",
// in byte order; none when the folder cannot be listed. Entries the listing
// fails on end it.
std::vector<std::string> markdown_entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // The error is tested before the iterator is used, so a folder that cannot be opened gives no
  // names, while a failure midway keeps the names gathered so far.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path name = entries->path().filename();
    // The comparison is case-sensitive, so "a.MD" is left out. So is a file named just ".md",
    // since a leading dot starts no extension.
    if (name.extension() == ".md") names.push_back(name.native());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A name that is not UTF-8 stands as the empty text.
std::string memory_reference(const std::string& name) {
  return "memory/" + (base::is_valid_utf8(name) ? name : std::string());
}

auto memory_logger() { return base::log::get("vorl_agent_lib::commands::memory"); }

void warn_unreadable(std::string_view reference, const base::FileError& error) {
  if (error.code == std::errc::file_too_large) {
    memory_logger()->warn("Search passed over memory file {}: larger than the {} MiB a search reads",
                          reference, kLargestSearchedFile >> 20);
    return;
  }
  memory_logger()->warn("Search passed over memory file {}: {}", reference,
                        core::config::failure_reason(error));
}

}  // namespace

std::vector<std::string> list_memory_references() {
  std::vector<std::string> references;
  for (const std::string& name : markdown_entry_names(core::config::memory_dir())) {
    references.push_back(memory_reference(name));
  }
  // Sorts the finished references rather than relying on the order of the raw names: a name that
  // is not UTF-8 has become a bare "memory/", which belongs after all longer references.
  std::sort(references.begin(), references.end(), std::greater<>());
  return references;
}

std::vector<MemoryText> gather_memory_texts() {
  std::vector<MemoryText> texts;
  const fs::path identity = core::config::identity_dir();
  auto memory = core::config::read_text_file_if_present(identity / "MEMORY.md", kLargestSearchedFile);
  if (!memory) warn_unreadable("MEMORY.md", memory.error());
  // Three outcomes are kept apart: an error was warned about above, an absent file is skipped
  // silently, and a text is moved into the list.
  if (memory && *memory) texts.push_back({"MEMORY.md", std::move(**memory)});
  for (const std::string& name : markdown_entry_names(identity / "memory")) {
    // Serves for the log and the result only. The path below is resolved from the raw name,
    // because a name that is not UTF-8 would be lost in the reference.
    const std::string reference = memory_reference(name);
    // Resolved as read_memory_file resolves it, so a link that leads out of
    // the identity folder is passed over here too.
    auto path = resolve_memory_reference(identity, "memory/" + name);
    if (!path) {
      warn_unreadable(reference, path.error());
      continue;
    }
    // Also reached without a warning when the entry is a dangling link or was removed after the
    // listing.
    if (!*path) continue;
    auto text = core::config::read_text_file(**path, kLargestSearchedFile);
    if (!text) {
      warn_unreadable(reference, text.error());
      continue;
    }
    texts.push_back({reference, std::move(*text)});
  }
  return texts;
}

std::vector<MemorySearchHit> search_memory_texts(std::span<const MemoryText> texts, std::string_view query,
                                                 std::uint64_t limit) {
  std::vector<MemorySearchHit> hits;
  const std::string needle = base::lower_case(query);
  for (const MemoryText& file : texts) {
    // Needed for a limit of 0 too: the callback below adds a hit before it compares the count, so
    // without this test one matching line would still be returned.
    if (hits.size() >= limit) break;
    for_each_line(file.text, [&](std::string_view line, std::uint64_t number) {
      // Only the comparison uses the lower-cased copy; the hit stores the line in its own case.
      if (base::lower_case(line).find(needle) != std::string::npos) {
        hits.push_back({file.reference, std::string(line), number});
      }
      // False stops the walk through this file as soon as the last allowed hit is in; the test at
      // the top of the loop then ends the search.
      return hits.size() < limit;
    });
  }
  return hits;
}

std::string memory_hits_json(std::span<const MemorySearchHit> hits) {
  base::json::Writer w;
  w.begin_array();
  for (const MemorySearchHit& hit : hits) {
    w.begin_object();
    w.key("path");
    w.string(hit.path);
    w.key("snippet");
    w.string(hit.snippet);
    w.key("score");
    // A line either holds the query or does not, so there is no ranking and the score is constant.
    w.float64(1.0);
    w.key("from_line");
    w.integer(hit.line);
    w.key("to_line");
    w.integer(hit.line);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vorl::app::commands
