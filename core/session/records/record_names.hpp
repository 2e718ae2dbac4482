// The texts that name the session records in read errors: the record name for
// a value of the wrong JSON type; the count text ("struct LabelEntry with 5
// elements", made by base::json::with_elements) for an array that is too short.
#pragma once

#include <string_view>

namespace vorl::core::session {

inline constexpr std::string_view kSessionHeaderRecord = "struct SessionHeader";
// The envelope names itself for a short array too, without a count.
inline constexpr std::string_view kSessionEntryRecord = "adjacently tagged enum SessionEntry";
inline constexpr std::string_view kMessageEntryRecord = "struct MessageEntry";
inline constexpr std::string_view kCompactionEntryRecord = "struct CompactionEntry";
inline constexpr std::string_view kCompactionDetailsRecord = "struct CompactionDetails";
inline constexpr std::string_view kBranchSummaryEntryRecord = "struct BranchSummaryEntry";
inline constexpr std::string_view kBranchSummaryDetailsRecord = "struct BranchSummaryDetails";
inline constexpr std::string_view kModelChangeEntryRecord = "struct ModelChangeEntry";
inline constexpr std::string_view kThinkingLevelChangeEntryRecord = "struct ThinkingLevelChangeEntry";
inline constexpr std::string_view kCustomEntryRecord = "struct CustomEntry";
inline constexpr std::string_view kCustomMessageEntryRecord = "struct CustomMessageEntry";
inline constexpr std::string_view kLabelEntryRecord = "struct LabelEntry";
inline constexpr std::string_view kSessionInfoEntryRecord = "struct SessionInfoEntry";

// A line of either kind that is neither a header nor an entry.
inline constexpr std::string_view kNoFileEntryVariant =
    "data did not match any variant of untagged enum FileEntry";

}  // namespace vorl::core::session
