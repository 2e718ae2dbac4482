// Adding the long-term memory that a summary reply extracted to MEMORY.md of
// the current identity, unless every line of it is there already; and the
// memory save of a whole branch, which asks the model without compacting.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel.hpp"
#include "core/config/core_error.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/summaries/summary_request.hpp"
#include "llm/model.hpp"

namespace vorl::core::session {

struct MemoryMergePlan {
  // Lines of the memory text that the file already holds (full Unicode
  // lower-casing on both sides, never trimmed); views into the memory text.
  std::vector<std::string_view> duplicate_lines;
  // The whole new file, or nothing when the text is blank or all duplicates.
  std::optional<std::string> content;
};

// Pure: what MEMORY.md becomes when `memory_text` is merged into `existing`
// at the local time `stamp`. The first "**Last updated:** …" line gets the
// stamp; the memory text goes in unchanged, its duplicate lines included.
[[nodiscard]] MemoryMergePlan plan_memory_merge(std::string_view existing,
                                                std::string_view memory_text,
                                                std::string_view stamp);

// The current local time as "%Y-%m-%d %H:%M:%S".
[[nodiscard]] std::string memory_time_stamp();

// What a merge did: wrote the file, or found every line already there (a
// blank text is neither).
struct MemoryMerge {
  bool saved = false;
  bool all_duplicates = false;
  bool operator==(const MemoryMerge&) const = default;
};

// Reads MEMORY.md (missing: empty), merges, writes it whole, all under the
// file's lock (update_memory_file), so no other writer's change is lost. An
// unreadable file or a failed write is an Io error and leaves the file as it
// was.
[[nodiscard]] std::expected<MemoryMerge, CoreError> merge_memory_sections(std::string_view memory_text);

// The memory save of a branch given as its path's entries: false without
// entries, model or key, and when the summary request fails (logged as a
// warning); otherwise the memory part of the reply is merged. Only merge
// errors are returned. Nothing of the session changes.
[[nodiscard]] std::expected<bool, CoreError> save_memory_from_entries(
    std::span<const SessionEntry> entries, const std::optional<llm::Model>& model,
    const std::optional<std::string>& api_key, const base::CancelToken& cancel,
    const SummaryRequestOptions& options = {});

}  // namespace vorl::core::session
