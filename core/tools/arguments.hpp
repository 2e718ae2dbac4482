// Reading optional call arguments the way every core tool does.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace vorl::core::tools {

// The value at `key` when it is a JSON number written as a non-negative
// integer (no sign, fraction or exponent); none for anything else.
[[nodiscard]] inline std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& args,
                                                                       std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(key);
  if (found == args.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace vorl::core::tools
