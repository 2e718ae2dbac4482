// The records of a session file: the header line and the nine entry kinds
// that make up the session's entry tree. Plain values that own their texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/types/agent_message.hpp"
#include "base/json/error.hpp"
#include "core/session/records/count_memo.hpp"
#include "llm/enums.hpp"
#include "llm/json_value.hpp"
#include "llm/timestamp.hpp"

namespace vorl::core::session {

using Timestamp = llm::Timestamp;

// The first line of a session file. `timestamp` is kept as the text it was
// read from; nothing beyond the JSON types is checked on read.
struct SessionHeader {
  std::string type = "session";
  std::uint32_t version = 1;
  std::string id;
  std::string timestamp;  // RFC 3339 ending in "+00:00" when the system made it
  std::string cwd;
  std::optional<std::string> parent_session;  // key `parentSession`
  bool operator==(const SessionHeader&) const = default;
};

// Every entry record begins with id, parent_id and timestamp, in this order.
struct MessageEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  agent::AgentMessage message;
  bool operator==(const MessageEntry&) const = default;
};

// The file-activity lists; one form under two type names, which differ only
// in the record name their read errors carry.
struct CompactionDetails {
  std::vector<std::string> read_files;
  std::vector<std::string> modified_files;
  bool operator==(const CompactionDetails&) const = default;
};
struct BranchSummaryDetails {
  std::vector<std::string> read_files;
  std::vector<std::string> modified_files;
  bool operator==(const BranchSummaryDetails&) const = default;
};

struct CompactionEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string summary;
  std::optional<std::string> first_kept_entry_id;
  std::uint64_t tokens_before = 0;
  std::optional<std::uint64_t> tokens_after;
  bool from_extension = false;
  std::optional<CompactionDetails> details;
  bool operator==(const CompactionEntry&) const = default;
};

struct BranchSummaryEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string summary;
  std::string from_id;  // the left branch's last entry, or "root"
  std::optional<BranchSummaryDetails> details;
  bool from_hook = false;
  bool operator==(const BranchSummaryEntry&) const = default;
};

struct ModelChangeEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string provider;
  std::string model_id;
  bool operator==(const ModelChangeEntry&) const = default;
};

struct ThinkingLevelChangeEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  llm::ThinkingLevel thinking_level = llm::ThinkingLevel::Medium;
  bool operator==(const ThinkingLevelChangeEntry&) const = default;
};

// `content` is any JSON value, null included; it and `details` are written
// back with object members in ascending byte order of their keys.
struct CustomEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string custom_type;
  llm::JsonValue content;
  std::optional<std::string> display;
  std::optional<llm::JsonValue> details;
  bool operator==(const CustomEntry&) const = default;
};

struct CustomMessageEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string custom_type;
  agent::CustomMessageContent content;
  bool display = false;
  std::optional<llm::JsonValue> details;
  bool operator==(const CustomMessageEntry&) const = default;
};

struct LabelEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::string target_id;
  std::string label;
  bool operator==(const LabelEntry&) const = default;
};

struct SessionInfoEntry {
  std::string id;
  std::optional<std::string> parent_id;
  Timestamp timestamp{};
  std::optional<std::string> name;
  bool operator==(const SessionInfoEntry&) const = default;
};

// The kinds in their fixed order; a kind's position is its index.
enum class EntryKind : std::uint8_t {
  Message,
  Compaction,
  BranchSummary,
  ModelChange,
  ThinkingLevelChange,
  Custom,
  CustomMessage,
  Label,
  SessionInfo,
};
inline constexpr std::size_t kEntryKindCount = 9;

// One entry of the session tree: the record of its kind.
struct SessionEntry {
  using Value = std::variant<MessageEntry, CompactionEntry, BranchSummaryEntry, ModelChangeEntry,
                             ThinkingLevelChangeEntry, CustomEntry, CustomMessageEntry, LabelEntry,
                             SessionInfoEntry>;
  Value value;
  // The entry's exact token count once counted (token_count.hpp): an entry
  // never changes once written, so a path is counted again at the cost of
  // what was added. Reaching the record through the non-const get_if
  // forgets it.
  CountMemo token_count;
  // The exact count of the path from its root down to this entry, kept with
  // the stamp of the entry map it was counted in (entry_map.hpp): any change
  // that could alter the path takes the map a new stamp.
  StampedCountMemo path_token_count;

  SessionEntry() = default;
  template <typename Record>
    requires std::is_constructible_v<Value, Record&&>
  SessionEntry(Record&& record) : value(std::forward<Record>(record)) {}  // NOLINT: implicit by design

  [[nodiscard]] EntryKind kind() const noexcept { return static_cast<EntryKind>(value.index()); }
  // The identity fields every kind has.
  [[nodiscard]] const std::string& id() const noexcept;
  [[nodiscard]] const std::optional<std::string>& parent_id() const noexcept;
  [[nodiscard]] const Timestamp& timestamp() const noexcept;
  template <typename Record>
  [[nodiscard]] const Record* get_if() const { return std::get_if<Record>(&value); }
  template <typename Record>
  [[nodiscard]] Record* get_if() {
    token_count.forget();
    return std::get_if<Record>(&value);
  }

  bool operator==(const SessionEntry&) const = default;
};

// The name written for a kind: "Message", "BranchSummary", ...
[[nodiscard]] std::string_view entry_kind_name(EntryKind kind) noexcept;

// The kind a name selects: the nine written names and "message",
// "compaction", "branchSummary", "branch_summary", "model_change",
// "thinking_level_change", "custom", "custom_message", "label",
// "session_info", exactly. Anything else fails with an unknown-variant error
// that lists the 19 spellings.
[[nodiscard]] base::json::Result<EntryKind> identify_session_entry_kind(std::string_view name);

}  // namespace vorl::core::session
