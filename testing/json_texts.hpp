// Test support: JSON texts that push a reader to its limits. Header only.
#pragma once

#include <cstddef>
#include <string>

namespace vorl::testing {

// `depth` arrays, each inside the one before: "[[[]]]" for 3.
inline std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace vorl::testing
