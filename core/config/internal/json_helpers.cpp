// Out-of-line helpers of the record value forms.
#include "core/config/internal/json_helpers.hpp"

#include <cmath>

namespace vorl::core::config::internal {

// Builds JSON values for records, giving null for NaN and infinities, which JSON numbers cannot
// express.
nlohmann::json float_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

void put_credential(nlohmann::json& object, std::string_view key,
                    const std::optional<std::string>& value) {
  std::string name(key);
  // The value itself is left out: \"abc\" gives null and true, \"\" gives null and false.
  object[name] = nullptr;
  object[name + "_set"] = value.has_value() && !value->empty();
}

}  // namespace vorl::core::config::internal
