// The field table of every session record: its keys in write order with how
// each may be absent, and the record's members in the same order. The
// readers and writers of all three reading routes are driven by these tables.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "base/json/record.hpp"
#include "core/session/records/entry.hpp"
#include "core/session/records/record_names.hpp"

namespace vorl::core::session::internal {

using base::json::Field;
using base::json::Presence;
using base::json::RecordShape;

// Ties each session record type to a compile-time table of JSON keys and to a tuple of references
// to its members, so that generic code can walk both by index. The two lists in a specialisation
// pair up by position: the key at index i belongs to the reference at index i, so a field that is
// added, removed or moved must change in both. with_member reaches one member from an index known
// at run time, and for_each_member visits them in order. The primary template is only declared,
// which leaves a type without a specialisation outside SessionRecord.
template <class Record>
struct RecordTraits;

// Const is stripped first because the specialisations name the plain types; without that, a const
// record handed to a writer would not match. For a type with no specialisation the lookup of
// `shape` makes the concept false instead of stopping the build.
template <class Record>
concept SessionRecord = requires { RecordTraits<std::remove_const_t<Record>>::shape; };

// The entry records open with these three keys in this order, so `id`, `parent_id` and `timestamp`
// hold indices 0, 1 and 2 in each of them. SessionHeader spells out its own keys.
inline constexpr Field kId{"id", Presence::Required};
inline constexpr Field kParentId{"parent_id", Presence::Optional};
inline constexpr Field kTimestamp{"timestamp", Presence::Required};

template <>
struct RecordTraits<SessionHeader> {
  // `parentSession` is written in camel case while the member is `parent_session`. The key belongs
  // to the stored format, so renaming the member must leave it alone.
  static constexpr RecordShape<6> shape{
      kSessionHeaderRecord,
      {{{"type"}, {"version"}, {"id"}, {"timestamp"}, {"cwd"}, {"parentSession", Presence::Optional}}}};
  // R is deduced, so a const record gives a tuple of const references and a mutable one gives
  // references that can be assigned. The tuple copies no member and must not outlive `r`.
  template <class R>
  static auto members(R& r) {
    return std::tie(r.type, r.version, r.id, r.timestamp, r.cwd, r.parent_session);
  }
};

template <>
struct RecordTraits<MessageEntry> {
  static constexpr RecordShape<4> shape{kMessageEntryRecord,
                                        {{kId, kParentId, kTimestamp, {"message"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.message);
  }
};

template <>
struct RecordTraits<CompactionDetails> {
  // These are the `details` of a CompactionEntry, not an entry, hence no id or timestamp. Given
  // `[[]]`, the reader takes the empty list as `read_files` and fails at length 1 because
  // `modified_files` has no element.
  static constexpr RecordShape<2> shape{kCompactionDetailsRecord,
                                        {{{"read_files"}, {"modified_files"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.read_files, r.modified_files);
  }
};

template <>
struct RecordTraits<BranchSummaryDetails> {
  // The keys equal those of CompactionDetails, but the record name differs, so a read error tells
  // which kind of details was expected.
  static constexpr RecordShape<2> shape{kBranchSummaryDetailsRecord,
                                        {{{"read_files"}, {"modified_files"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.read_files, r.modified_files);
  }
};

// `from_extension` is Defaulted, yet `details` after it is not: the array
// form therefore needs all nine values.
template <>
struct RecordTraits<CompactionEntry> {
  // Optional forgives a key missing from an object, not a missing array element: `["i"]` fails
  // with length 1 although index 1 is the Optional `parent_id`.
  static constexpr RecordShape<9> shape{
      kCompactionEntryRecord,
      {{kId, kParentId, kTimestamp, {"summary"}, {"first_kept_entry_id", Presence::Optional},
        {"tokens_before"}, {"tokens_after", Presence::Optional},
        {"from_extension", Presence::Defaulted}, {"details", Presence::Optional}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.summary, r.first_kept_entry_id,
                    r.tokens_before, r.tokens_after, r.from_extension, r.details);
  }
};

template <>
struct RecordTraits<BranchSummaryEntry> {
  // The Defaulted key stands last here, so no field after it needs an array element. Putting
  // `details` behind it would create the situation described for CompactionEntry.
  static constexpr RecordShape<7> shape{
      kBranchSummaryEntryRecord,
      {{kId, kParentId, kTimestamp, {"summary"}, {"from_id"}, {"details", Presence::Optional},
        {"from_hook", Presence::Defaulted}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.summary, r.from_id, r.details, r.from_hook);
  }
};

template <>
struct RecordTraits<ModelChangeEntry> {
  static constexpr RecordShape<5> shape{kModelChangeEntryRecord,
                                        {{kId, kParentId, kTimestamp, {"provider"}, {"model_id"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.provider, r.model_id);
  }
};

template <>
struct RecordTraits<ThinkingLevelChangeEntry> {
  static constexpr RecordShape<4> shape{kThinkingLevelChangeEntryRecord,
                                        {{kId, kParentId, kTimestamp, {"thinking_level"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.thinking_level);
  }
};

template <>
struct RecordTraits<CustomEntry> {
  static constexpr RecordShape<7> shape{
      kCustomEntryRecord,
      {{kId, kParentId, kTimestamp, {"custom_type"}, {"content"}, {"display", Presence::Optional},
        {"details", Presence::Optional}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.custom_type, r.content, r.display, r.details);
  }
};

template <>
struct RecordTraits<CustomMessageEntry> {
  // The keys and their order equal those of CustomEntry; the difference is `display`, which is
  // Optional there and has no such mark here.
  static constexpr RecordShape<7> shape{
      kCustomMessageEntryRecord,
      {{kId, kParentId, kTimestamp, {"custom_type"}, {"content"}, {"display"},
        {"details", Presence::Optional}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.custom_type, r.content, r.display, r.details);
  }
};

template <>
struct RecordTraits<LabelEntry> {
  static constexpr RecordShape<5> shape{kLabelEntryRecord,
                                        {{kId, kParentId, kTimestamp, {"target_id"}, {"label"}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.target_id, r.label);
  }
};

template <>
struct RecordTraits<SessionInfoEntry> {
  static constexpr RecordShape<4> shape{
      kSessionInfoEntryRecord, {{kId, kParentId, kTimestamp, {"name", Presence::Optional}}}};
  template <class R>
  static auto members(R& r) {
    return std::tie(r.id, r.parent_id, r.timestamp, r.name);
  }
};

// Calls fn(member) for the member at runtime index `id` of a tuple of references.
template <class Tuple, class Fn>
decltype(auto) with_member(Tuple& members, std::size_t id, Fn&& fn) {
  using R = decltype(fn(std::get<0>(members)));
  // Every branch is compiled, so `fn` must accept each member type and its results must all
  // convert to R, the type it returns for the first member. At run time only the branch whose
  // index equals `id` calls it.
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> R {
    // R must be default constructible. An `id` past the end matches no branch, so this initial
    // value is returned and `fn` is never called; index 5 on the five members of LabelEntry is
    // such a case.
    R result{};
    ((id == I ? (void)(result = fn(std::get<I>(members))) : void()), ...);
    return result;
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Calls fn(index, member) for each member in order.
template <class Tuple, class Fn>
void for_each_member(Tuple& members, Fn&& fn) {
  // A fold over the comma operator runs strictly left to right, so members are visited in key
  // order and the index passed along can be used to look up the matching key in `shape`.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(I, std::get<I>(members)), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace vorl::core::session::internal
