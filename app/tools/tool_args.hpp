// What the application's tools share in reading a call: a text argument,
// which counts only as a JSON string, and a failure from its text.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tools/tool.hpp"

namespace vorl::app::tools {

// The string under `key`, or null when absent or of another type.
inline const std::string* text_arg(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  const auto found = arguments.find(key);
  return found != arguments.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

inline std::unexpected<core::tools::ToolFailure> fail(std::string text) {
  return std::unexpected(core::tools::ToolFailure(std::move(text)));
}

}  // namespace vorl::app::tools
