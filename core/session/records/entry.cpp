// Entry kinds by name, and the identity fields every entry kind shares.
#include "core/session/records/entry.hpp"

#include <array>

#include "base/try.hpp"
#include "core/session/records/internal/entry_kinds.hpp"

namespace vorl::core::session {
namespace {

using K = EntryKind;

// The first nine spellings must keep the order of EntryKind, because entry_kind_name uses the enum
// value as an index here. BranchSummary has two aliases, so index minus nine does not give the
// kind of an alias: "branch_summary" is at 12, yet 12 - 9 = 3 is ModelChange.
constexpr std::array<std::string_view, 19> kSpellings{
    "Message",     "Compaction", "BranchSummary", "ModelChange",    "ThinkingLevelChange",
    "Custom",      "CustomMessage", "Label",      "SessionInfo",    "message",
    "compaction",  "branchSummary", "branch_summary", "model_change", "thinking_level_change",
    "custom",      "custom_message", "label",     "session_info"};
// Read in step with kSpellings: a spelling added, removed or moved there needs the same change at
// the same position here.
constexpr std::array<K, 19> kSpellingKinds{
    K::Message,     K::Compaction,    K::BranchSummary, K::ModelChange,   K::ThinkingLevelChange,
    K::Custom,      K::CustomMessage, K::Label,         K::SessionInfo,   K::Message,
    K::Compaction,  K::BranchSummary, K::BranchSummary, K::ModelChange,   K::ThinkingLevelChange,
    K::Custom,      K::CustomMessage, K::Label,         K::SessionInfo};

}  // namespace

namespace internal {
std::span<const std::string_view> entry_kind_spellings() noexcept { return kSpellings; }
EntryKind entry_kind_of_spelling(std::size_t index) noexcept { return kSpellingKinds[index]; }
}  // namespace internal

std::string_view entry_kind_name(EntryKind kind) noexcept {
  return kSpellings[static_cast<std::size_t>(kind)];
}

base::json::Result<EntryKind> identify_session_entry_kind(std::string_view name) {
  // A name matching no spelling leaves through VORL_TRY with the error, before the kind table is
  // indexed.
  return kSpellingKinds[VORL_TRY(base::json::variant_index(kSpellings, name))];
}

const std::string& SessionEntry::id() const noexcept {
  // The spelled-out return type matters: with plain deduction the lambda would return a copy, and
  // the caller would get a reference to a dead temporary.
  return std::visit([](const auto& record) -> const std::string& { return record.id; }, value);
}

const std::optional<std::string>& SessionEntry::parent_id() const noexcept {
  return std::visit(
      [](const auto& record) -> const std::optional<std::string>& { return record.parent_id; },
      value);
}

const Timestamp& SessionEntry::timestamp() const noexcept {
  return std::visit([](const auto& record) -> const Timestamp& { return record.timestamp; },
                    value);
}

}  // namespace vorl::core::session
