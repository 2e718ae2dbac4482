// The accepted spellings of the entry kinds, for readers that match a kind
// name themselves (the one-member object form of an envelope's "type").
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/session/records/entry.hpp"

namespace vorl::core::session::internal {

// The 19 spellings: first the nine written names in kind order, then the others.
[[nodiscard]] std::span<const std::string_view> entry_kind_spellings() noexcept;
// The kind of the spelling at `index` in entry_kind_spellings().
[[nodiscard]] EntryKind entry_kind_of_spelling(std::size_t index) noexcept;

}  // namespace vorl::core::session::internal
