// Debug renderings of JSON argument values for tool error texts and trace
// lines: Null, Bool(true), Number(5), String("a"), Array [...], Object {...},
// and a looked-up key as None or Some(...).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorl::core::tools {

[[nodiscard]] std::string json_debug(const nlohmann::json& value);

// None when `object` is not an object or has no `key`, else Some(json_debug).
[[nodiscard]] std::string lookup_debug(const nlohmann::json& object, std::string_view key);

}  // namespace vorl::core::tools
