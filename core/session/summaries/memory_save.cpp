// The memory merge and the branch memory save.
#include "core/session/summaries/memory_save.hpp"

#include <ctime>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/regex.hpp"
#include "base/rfc3339.hpp"
#include "base/unicode_text.hpp"
#include "core/config/memory.hpp"
#include "core/session/summaries/memory_text.hpp"

namespace vorl::core::session {
namespace {

// Merges long-term memory text into MEMORY.md, and gets such text for a whole branch by asking the
// model. save_memory_from_entries requests a summary, splits off its memory part and hands that to
// merge_memory_sections, which computes a plan and writes it while the file is locked. The plan
// itself is pure text work on lines, so it can be checked without a file. The only outcomes that
// become errors are failures of the file update; a failed summary request is logged and gives
// false.
constexpr std::string_view kMemorySaveLog = "vorl_ai_core::session::compaction";

std::string trimmed_memory(std::string_view text) { return std::string(base::trim_space(text)); }

// Compares whole lines in lower case, blank lines included: "## A\n\n- a\n" splits into four
// lines, and all four count as known if the file has the same text and a blank line. A line
// repeated in the memory text is listed each time, so the result can be compared with the line
// count.
std::vector<std::string_view> find_duplicates(std::string_view existing, std::string_view memory) {
  std::unordered_set<std::string> known;
  for (auto line : split_lines(existing)) known.insert(base::lower_case(line));
  std::vector<std::string_view> duplicates;
  for (auto line : split_lines(memory)) {
    if (known.contains(base::lower_case(line))) duplicates.push_back(line);
  }
  return duplicates;
}

// The stamp pattern is fixed, so compiling it cannot fail.
std::string refresh_last_updated(std::string_view existing, std::string_view stamp) {
  // The dot stops at the line end, so only the rest of the label's line is replaced.
  static const auto pattern = base::Regex::compile(R"((\*\*Last updated:\*\* ).*)");
  if (!pattern) return std::string(existing);
  // The braces in ${1} keep the group number apart from the stamp, which starts with digits.
  auto replaced = pattern->replace(existing, "${1}" + std::string(stamp));
  return replaced ? std::move(*replaced) : std::string(existing);
}

std::string merged_content(std::string_view existing, std::string_view memory,
                           std::string_view stamp) {
  if (base::trim_space(existing).empty()) {
    return fmt::format("\n\n---\n*Memory saved: {}*\n\n{}", stamp, memory);
  }
  // This search text also occurs inside the bold "**Last updated:**", so both spellings skip the
  // trimming below. Only the bold one is then restamped; a plain label stays as it is.
  if (existing.find("*Last updated:") == std::string_view::npos) {
    return fmt::format("{}\n\n---\n*New memory: {}*\n\n{}", trimmed_memory(existing), stamp, memory);
  }
  return fmt::format("{}\n\n---\n*New memory: {}*\n\n{}", refresh_last_updated(existing, stamp),
                     stamp, memory);
}

}  // namespace

MemoryMergePlan plan_memory_merge(std::string_view existing, std::string_view memory_text,
                                  std::string_view stamp) {
  MemoryMergePlan plan;
  if (base::trim_space(memory_text).empty()) return plan;
  plan.duplicate_lines = find_duplicates(existing, memory_text);
  // One unknown line is enough to append the whole text: with "## A" and "- a" known and "- b"
  // new, 2 of 3 match and all three lines are written. If all match, content stays empty but the
  // duplicates remain for the caller to log.
  if (plan.duplicate_lines.size() == split_lines(memory_text).size()) return plan;
  plan.content = merged_content(existing, memory_text, stamp);
  return plan;
}

std::string memory_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    // The first 19 characters run up to the seconds and leave out the trailing Z.
    return base::format_rfc3339(base::utc_now(), base::FractionDigits::Zero, base::UtcDesignator::Z)
        .substr(0, 19);
  }
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

std::expected<MemoryMerge, CoreError> merge_memory_sections(std::string_view memory_text) {
  if (base::trim_space(memory_text).empty()) return MemoryMerge{};
  auto log = base::log::get(kMemorySaveLog);
  // Declared outside the callback because its duplicate lines are logged after the update. They
  // are views into memory_text, not into the file's text, so they stay valid then.
  MemoryMergePlan plan;
  // Planned and written under the file's lock, so an append made meanwhile
  // is part of what the merge reads.
  auto written = config::update_memory_file([&](std::string_view existing) {
    plan = plan_memory_merge(existing, memory_text, memory_time_stamp());
    // An empty value tells the update to write nothing.
    return plan.content;
  });
  if (!written) return std::unexpected(CoreError::io(std::move(written).error()));
  for (auto line : plan.duplicate_lines) {
    log->info("[Memory] Section '{}' already exists in MEMORY.md, will update", line);
  }
  // Blank text has already returned above, so an update without a write can only mean that every
  // line was known.
  if (!*written) {
    log->info("[Memory] All sections are duplicates, skipping save");
    return MemoryMerge{.all_duplicates = true};
  }
  log->info("[Memory] Saved {} chars to MEMORY.md", memory_text.size());
  return MemoryMerge{.saved = true};
}

std::expected<bool, CoreError> save_memory_from_entries(std::span<const SessionEntry> entries,
                                                        const std::optional<llm::Model>& model,
                                                        const std::optional<std::string>& api_key,
                                                        const base::CancelToken& cancel,
                                                        const SummaryRequestOptions& options) {
  auto log = base::log::get(kMemorySaveLog);
  log->info("[Memory] Saving session memory without compaction");
  // Checked before the request, so a missing model or key costs no network call.
  if (entries.empty() || !model || !api_key) return false;
  auto reply = generate_summary(*model, *api_key, entries, cancel, options);
  if (!reply) {
    log->warn("[Memory] Failed to generate summary: {}", reply.error());
    return false;
  }
  // A reply without a memory part leads to a blank text here, which merges as neither saved nor
  // duplicate and so returns false.
  auto merged = merge_memory_sections(split_memory_text(*reply).long_term_memory);
  if (!merged) return std::unexpected(std::move(merged).error());
  return merged->saved;
}

}  // namespace vorl::core::session
