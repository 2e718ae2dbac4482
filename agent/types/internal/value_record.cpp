// The length check of the positional record form.
#include "agent/types/internal/value_record.hpp"

#include <fmt/format.h>

namespace vorl::agent::internal {

// record_from_items calls this before indexing its items, so every field id has a value. With 2
// fields, 1 value fails with count_text, 3 fail with "2 elements in sequence", and 2 pass.
base::json::Result<void> check_positional_count(std::size_t found, std::size_t fields,
                                                std::string_view count_text) {
  if (found < fields) return std::unexpected(base::json::invalid_length(found, count_text));
  if (found > fields)
    return std::unexpected(
        base::json::invalid_length(found, fmt::format("{} elements in sequence", fields)));
  return {};
}

}  // namespace vorl::agent::internal
